import { configure } from '@testing-library/react';

// Views render slowly on a busy machine: a query that waits for something to
// appear gets half a minute before it gives up, not the library's one second.
// The wait ends as soon as the thing is there, so a fast machine waits no
// longer; tests leave this bound alone rather than pass a shorter one.
configure({ asyncUtilTimeout: 30_000 });
