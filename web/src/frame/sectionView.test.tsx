// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';
import type { SectionViewProps } from './navigation';
import { lazySectionView, preloadRemainingViews, type PreloadTiming, type SectionViewComponent } from './sectionView';

const noop = () => {};

/** A load the test settles by hand, counting its calls. */
function manualLoad() {
  const pending: { resolve: (view: SectionViewComponent) => void; reject: (error: Error) => void }[] = [];
  const load = vi.fn(() => new Promise<SectionViewComponent>((resolve, reject) => pending.push({ resolve, reject })));
  return { load, pending };
}

// A view that counts its mounts.
let mounts = 0;
function Deals({ openTarget }: SectionViewProps) {
  useEffect(() => {
    mounts += 1;
  }, []);
  return <p data-slot="deal-card">Сделки {openTarget?.id ?? ''}</p>;
}

const placeholder = () => document.querySelector('[data-slot=placeholder-bars]');

afterEach(() => {
  cleanup();
  mounts = 0;
});

describe('a lazy section view', () => {
  it('shows placeholder bars until its code is in, then the view, mounted once across renders', async () => {
    const { load, pending } = manualLoad();
    const View = lazySectionView(load);
    const { rerender } = render(<View onNavigate={noop} />);
    expect(placeholder()).not.toBeNull();
    expect(View.loaded).toBe(false);

    await act(async () => pending[0].resolve(Deals));
    expect(placeholder()).toBeNull();
    expect(screen.getByText(/Сделки/)).toBeTruthy();

    rerender(<View onNavigate={noop} openTarget={{ id: 'd-7', n: 1 }} />);
    expect(screen.getByText('Сделки d-7')).toBeTruthy();
    expect(mounts).toBe(1);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('renders at once, without placeholder, once preloaded; loads its code only once', async () => {
    const { load, pending } = manualLoad();
    const View = lazySectionView(load);
    const first = View.preload();
    expect(View.preload()).toBe(first);
    pending[0].resolve(Deals);
    await first;

    render(<View onNavigate={noop} />);
    expect(placeholder()).toBeNull();
    expect(screen.getByText(/Сделки/)).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('gives a failed load to the error boundary and tries again on the retry', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const { load, pending } = manualLoad();
      const View = lazySectionView(load);
      render(
        <ErrorBoundary>
          <View onNavigate={noop} />
        </ErrorBoundary>,
      );
      await act(async () => pending[0].reject(new Error('chunk missing')));
      expect(screen.getByText('chunk missing')).toBeTruthy();

      fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
      expect(load).toHaveBeenCalledTimes(2);
      await act(async () => pending[1].resolve(Deals));
      expect(screen.getByText(/Сделки/)).toBeTruthy();
    } finally {
      consoleError.mockRestore();
    }
  });
});

describe('preloading the other sections', () => {
  /** Frames and pauses the test steps through; content shows when `shown` says so. */
  function steppedTiming() {
    let time = 0;
    const state = { shown: false, frames: 0 };
    const timing: PreloadTiming = {
      frame: async () => {
        state.frames += 1;
        time += 16;
      },
      pause: async () => {},
      maxWaitMs: 1000,
      now: () => time,
      contentShown: () => state.shown,
    };
    return { timing, state };
  }

  it('waits for the first view and its content, then loads every other view once, in order', async () => {
    const open = manualLoad();
    const Opened = lazySectionView(open.load);
    const order: string[] = [];
    const others = ['leads', 'tasks'].map((name) =>
      lazySectionView(async () => {
        order.push(name);
        return Deals;
      }),
    );
    const { timing, state } = steppedTiming();
    const done = preloadRemainingViews([Opened, undefined, Deals, ...others], timing);

    render(<Opened onNavigate={noop} />);
    await act(async () => {});
    expect(order).toEqual([]); // the open view has not rendered with its code yet

    state.shown = true;
    await act(async () => open.pending[0].resolve(Deals));
    await done;
    expect(order).toEqual(['leads', 'tasks']);
    expect(open.load).toHaveBeenCalledTimes(1);
    expect(others.every((view) => view.loaded)).toBe(true);
  });

  it('loads anyway when the content does not show within the wait', async () => {
    const other = manualLoad();
    const View = lazySectionView(async () => Deals);
    const { timing, state } = steppedTiming();
    const done = preloadRemainingViews([View, lazySectionView(other.load)], timing);
    render(<View onNavigate={noop} />);
    await act(async () => {});
    await vi.waitFor(() => expect(other.load).toHaveBeenCalledTimes(1));
    other.pending[0].resolve(Deals);
    await done;
    expect(state.frames).toBeGreaterThanOrEqual(1000 / 16);
  });
});
