import { configure } from '@testing-library/react';

// Views render slowly on a busy machine: a query that waits for something to
// appear gets several seconds before it gives up, not the library's one.
configure({ asyncUtilTimeout: 5000 });
