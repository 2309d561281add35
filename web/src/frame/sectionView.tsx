// A section's view as a chunk of its own. The interface's main chunk keeps the section records
// (labels, icons, searches, quick create, counters); each view's code is loaded when the section
// first shows, or earlier: the open section's as the interface loads (`preloadSectionView`), the
// others one by one once the first section has shown its content (`preloadRemainingViews`), so
// that switching sections later does not wait for code.

import { useEffect, useState, type ComponentType, type JSX } from 'react';
import type { SectionViewProps } from './navigation';
import { PlaceholderBars } from './PlaceholderBars';

export type SectionViewComponent = ComponentType<SectionViewProps>;

/** A view component that loads its code on first render, or when asked to beforehand. */
export interface LazySectionView {
  (props: SectionViewProps): JSX.Element;
  /** Starts loading the view's code (once; a failed load is tried again on the next call). */
  preload(): Promise<SectionViewComponent>;
  /** True once the code is in: the view then renders without waiting. */
  readonly loaded: boolean;
}

// Called once, when the first lazy view has rendered with its code.
let onFirstView: (() => void) | null = null;

/**
 * The view of a section, loaded by `load` — `() => import('./Deals').then((m) => m.Deals)` — so
 * that the bundler makes it a chunk of its own. Until the code is in, the section shows the
 * placeholder bars its views show while their data loads.
 */
export function lazySectionView(load: () => Promise<SectionViewComponent>): LazySectionView {
  let component: SectionViewComponent | null = null;
  let loading: Promise<SectionViewComponent> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (loaded) => (component = loaded),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));

  // Not a Suspense boundary: React holds back the content that replaces a fallback for up to
  // 300 ms after the fallback showed, which a start would wait for. A failed load is thrown to
  // the nearest error boundary; its retry mounts the view again, which loads again.
  const SectionView = ((props: SectionViewProps) => {
    const [state, setState] = useState<{ view: SectionViewComponent | null; failed?: { error: unknown } }>(() => ({ view: component }));
    useEffect(() => {
      if (state.view) return;
      let live = true;
      preload().then(
        (view) => live && setState({ view }),
        (error: unknown) => live && setState({ view: null, failed: { error } }),
      );
      return () => {
        live = false;
      };
    }, [state.view]);
    const View = state.view;
    useEffect(() => {
      if (!View) return;
      const first = onFirstView;
      onFirstView = null;
      first?.();
    }, [View]);
    if (state.failed) throw state.failed.error;
    return View ? <View {...props} /> : <PlaceholderBars count={3} />;
  }) as LazySectionView;
  Object.defineProperties(SectionView, {
    preload: { value: preload },
    loaded: { get: () => component !== null },
  });
  return SectionView;
}

function isLazy(view: SectionViewComponent | undefined): view is SectionViewComponent & LazySectionView {
  return typeof view === 'function' && typeof (view as Partial<LazySectionView>).preload === 'function';
}

/** Starts loading a view's code now, if it is a lazy one; the failure shows when it renders. */
export function preloadSectionView(view: SectionViewComponent | undefined): void {
  if (isLazy(view)) view.preload().catch(() => {});
}

/** Whether the open section shows its content: rows, cards or its empty state. */
export function sectionContentShown(doc: Document = document): boolean {
  const main = doc.querySelector('main[data-slot=content]');
  return main !== null && main.querySelector('[data-slot$="-card"], [data-slot$="-row"], [data-slot=empty-state]') !== null;
}

export interface PreloadTiming {
  /** Resolves at the next frame; the page's own requestAnimationFrame by default. */
  frame(): Promise<void>;
  /** Resolves when the page has a moment: between two chunks, so input is handled in between. */
  pause(): Promise<void>;
  /** How long to wait for the content before loading anyway. */
  maxWaitMs: number;
  now(): number;
  contentShown(): boolean;
}

const pageTiming: PreloadTiming = {
  frame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
  pause: () =>
    new Promise((resolve) => {
      if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 500 });
      else setTimeout(resolve, 20);
    }),
  maxWaitMs: 5000,
  now: () => performance.now(),
  contentShown: () => sectionContentShown(),
};

/**
 * Once the first lazy view has rendered and its section shows its content (or `maxWaitMs` has
 * passed), loads the code of every other lazy view of `views`, in their order, one at a time
 * with a pause between.
 */
export function preloadRemainingViews(
  views: readonly (SectionViewComponent | undefined)[],
  timing: PreloadTiming = pageTiming,
): Promise<void> {
  return new Promise<void>((resolve) => {
    onFirstView = resolve;
  }).then(async () => {
    const deadline = timing.now() + timing.maxWaitMs;
    while (!timing.contentShown() && timing.now() < deadline) await timing.frame();
    for (const view of views) {
      if (!isLazy(view) || view.loaded) continue;
      await timing.pause();
      // A view whose code fails to load now tries again when its section opens.
      await view.preload().catch(() => {});
    }
  });
}
