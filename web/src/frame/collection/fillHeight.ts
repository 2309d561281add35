// The height that makes an element reach down to the bottom of the window, inside whatever page
// scrolls around it: the board's columns and the list each scroll on their own, so the page
// itself need not scroll.

import { useLayoutEffect, useState, type RefObject } from 'react';

const MIN_HEIGHT = 240;

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if (overflowY === 'auto' || overflowY === 'scroll') return parent;
  }
  return null;
}

export function useFillHeight(target: RefObject<HTMLElement | null>, watch: RefObject<HTMLElement | null>): number {
  const [height, setHeight] = useState(0);

  useLayoutEffect(() => {
    const element = target.current;
    if (!element) return;
    const scroller = scrollingAncestor(element);
    const measure = () => {
      // Measured as if the page were scrolled to its top, and short of the page's bottom padding.
      const top = element.getBoundingClientRect().top + (scroller?.scrollTop ?? 0);
      const gap = scroller ? Number.parseFloat(getComputedStyle(scroller).paddingBottom) || 0 : 0;
      const next = Math.max(MIN_HEIGHT, Math.floor(window.innerHeight - top - gap));
      setHeight((current) => (current === next ? current : next));
    };
    measure();
    window.addEventListener('resize', measure);
    // What stands above (a filter bar that wraps onto a second line) moves the top.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    if (watch.current) observer?.observe(watch.current);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [target, watch]);

  return height;
}
