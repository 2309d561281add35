// "Now" for views that put the current time into a watched query. A fresh `new Date()` at every
// render gives the query new parameters at every render, the query starts again, its answer
// renders again, and the view never settles. useNow gives the same Date object until the next
// step boundary has passed, so the parameters change at most once per step.

import { useEffect, useState } from 'react';

/**
 * The current time, refreshed at most once per `stepMs` (on the step boundaries of the clock:
 * with a minute step, just after each full minute). The same Date object is returned between
 * refreshes.
 */
export function useNow(stepMs: number): Date {
  const step = Math.max(1, stepMs);
  const [now, setNow] = useState(() => new Date());

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (): void => {
      const wait = step - (Date.now() % step);
      timer = setTimeout(() => {
        setNow(new Date());
        schedule();
      }, wait);
    };
    schedule();
    return () => clearTimeout(timer);
  }, [step]);

  return now;
}
