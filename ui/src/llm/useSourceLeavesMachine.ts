// The locality of the configured model as a view sees it: read once when the
// view mounts, false until the settings are read.
import { useEffect, useState } from 'react';
import { readSourceLeavesMachine } from './locality';

/** Whether excerpts of the source would go to a model elsewhere (read once per view). */
export function useSourceLeavesMachine(): boolean {
  const [leaves, setLeaves] = useState(false);
  useEffect(() => {
    let current = true;
    void readSourceLeavesMachine().then((value) => current && setLeaves(value));
    return () => {
      current = false;
    };
  }, []);
  return leaves;
}
