// The virtual list's own work at 10,000 rows of varying height: ours (frame/collection/virtualRows)
// against TanStack Virtual's core, driven the same way. Both render the same rows, so the DOM's
// share is equal and left out; what differs is the bookkeeping per frame: find the rows in view,
// take the heights of the rows just mounted, find the rows again.

import { Virtualizer } from '@tanstack/virtual-core';
import { RowOffsets, rowEnds, visibleRange } from '../../web/src/frame/collection/virtualRows';

const COUNT = 10_000;
const VIEW = 800;
const ESTIMATE = 60;
const OVERSCAN_PX = 200;
const OVERSCAN_ROWS = 4; // about the same 200 px at the estimate

// Heights 36–220 px from a fixed seed, like list rows with and without a description.
function seededHeights(): Int32Array {
  let state = 0x2f6b1d;
  const next = () => ((state = (state * 1103515245 + 12345) >>> 0) / 2 ** 32);
  return Int32Array.from({ length: COUNT }, () => 36 + Math.floor(next() * next() * 185));
}
const heights = seededHeights();
const keys = Array.from({ length: COUNT }, (_, index) => `row-${index}`);
const totalHeight = heights.reduce((sum, height) => sum + height, 0);

// Two scroll paths: a steady scroll from top to bottom (400 px a frame) and 300 jumps (the scroll
// bar dragged) to seeded positions.
function paths(): Record<string, number[]> {
  const steady: number[] = [];
  for (let top = 0; top < totalHeight - VIEW; top += 400) steady.push(top);
  let state = 77;
  const jumps = Array.from({ length: 300 }, () => Math.floor(((state = (state * 69069 + 1) >>> 0) / 2 ** 32) * (totalHeight - VIEW)));
  return { steady, jumps };
}

interface Run {
  mount: number;
  frames: number[];
  rendered: number;
}

// The list as it is now: RowOffsets recomputes the ends from the first newly measured row only.
function ours(path: number[]): Run {
  const offsets = new RowOffsets();
  const keyOf = (index: number) => keys[index];
  const t0 = performance.now();
  offsets.reset(COUNT, keyOf, ESTIMATE);
  let ends = offsets.current();
  const mount = performance.now() - t0;
  const frames: number[] = [];
  let rendered = 0;
  for (const top of path) {
    const start = performance.now();
    let [first, last] = visibleRange(ends, COUNT, top, VIEW, OVERSCAN_PX);
    let measured = false;
    for (let index = first; index < last; index += 1) {
      if (!offsets.has(keys[index])) {
        offsets.set(keys[index], heights[index]);
        measured = true;
      }
    }
    if (measured) {
      ends = offsets.current();
      [first, last] = visibleRange(ends, COUNT, top, VIEW, OVERSCAN_PX);
    }
    rendered += last - first;
    frames.push(performance.now() - start);
  }
  return { mount, frames, rendered };
}

// The list before RowOffsets: every batch of new heights recounted all 10,000 ends from the map.
function recount(path: number[]): Run {
  const sizes = new Map<string, number>();
  const keyOf = (index: number) => keys[index];
  const t0 = performance.now();
  let ends = rowEnds(COUNT, keyOf, sizes, ESTIMATE);
  const mount = performance.now() - t0;
  const frames: number[] = [];
  let rendered = 0;
  for (const top of path) {
    const start = performance.now();
    let [first, last] = visibleRange(ends, COUNT, top, VIEW, OVERSCAN_PX);
    let measured = false;
    for (let index = first; index < last; index += 1) {
      if (!sizes.has(keys[index])) {
        sizes.set(keys[index], heights[index]);
        measured = true;
      }
    }
    // The hook recomputes the ends once per batch of new heights, then draws again.
    if (measured) {
      ends = rowEnds(COUNT, keyOf, sizes, ESTIMATE);
      [first, last] = visibleRange(ends, COUNT, top, VIEW, OVERSCAN_PX);
    }
    rendered += last - first;
    frames.push(performance.now() - start);
  }
  return { mount, frames, rendered };
}

function tanstack(path: number[]): Run {
  let report: (offset: number, isScrolling: boolean) => void = () => {};
  const element = { scrollTop: 0, scrollLeft: 0, scrollHeight: totalHeight, scrollWidth: 300, clientHeight: VIEW, clientWidth: 300 };
  const t0 = performance.now();
  const virtualizer = new Virtualizer<typeof element, Element>({
    count: COUNT,
    getScrollElement: () => element,
    estimateSize: () => ESTIMATE,
    getItemKey: (index) => keys[index],
    overscan: OVERSCAN_ROWS,
    scrollToFn: () => {},
    observeElementRect: (_instance, callback) => {
      callback({ width: 300, height: VIEW });
      return () => {};
    },
    observeElementOffset: (_instance, callback) => {
      report = callback;
      callback(0, false);
      return () => {};
    },
  });
  virtualizer._willUpdate();
  virtualizer.getVirtualItems();
  const mount = performance.now() - t0;
  const measured = new Uint8Array(COUNT);
  const frames: number[] = [];
  let rendered = 0;
  for (const top of path) {
    const start = performance.now();
    element.scrollTop = top;
    report(top, true);
    let items = virtualizer.getVirtualItems();
    let changed = false;
    for (const item of items) {
      if (!measured[item.index]) {
        measured[item.index] = 1;
        virtualizer.resizeItem(item.index, heights[item.index]);
        changed = true;
      }
    }
    if (changed) items = virtualizer.getVirtualItems();
    rendered += items.length;
    frames.push(performance.now() - start);
  }
  return { mount, frames, rendered };
}

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const ms = (value: number) => value.toFixed(3);

export async function main(args: string[]) {
  const rounds = Number(args[0] ?? 5);
  const all = paths();
  console.log(`${COUNT} rows, heights 36–220 px (total ${totalHeight} px), view ${VIEW} px; ${rounds} rounds each, alternating`);
  for (const [name, path] of Object.entries(all)) {
    const results: Record<string, Run[]> = { ours: [], recount: [], tanstack: [] };
    ours(path); // warm-up
    recount(path);
    tanstack(path);
    for (let round = 0; round < rounds; round += 1) {
      results.ours.push(ours(path));
      results.recount.push(recount(path));
      results.tanstack.push(tanstack(path));
    }
    console.log(`\n${name}: ${path.length} frames`);
    for (const [which, runs] of Object.entries(results)) {
      const frames = runs.flatMap((run) => run.frames);
      const mount = runs.map((run) => run.mount);
      console.log(
        `  ${which.padEnd(8)} mount p50 ${ms(quantile(mount, 0.5))} ms · frame p50 ${ms(quantile(frames, 0.5))} p95 ${ms(quantile(frames, 0.95))} max ${ms(Math.max(...frames))} ms · rows drawn per frame ${(runs[0].rendered / path.length).toFixed(1)}`,
      );
    }
  }
}
