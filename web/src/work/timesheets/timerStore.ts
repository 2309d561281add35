// The running task timers of this device. Each lives in local storage under its task's key, so it
// survives quitting the program; the panel of the task and the header both draw from here, and a
// start or stop in one shows in the other at once.

import { useSyncExternalStore } from 'react';
import { readPref, removePref, writePref } from '../../lib/prefs';
import { parseTimerStart, taskIdOfTimerKey, timerKey } from './time.logic';

export interface RunningTimer {
  taskId: string;
  start: Date;
}

const listeners = new Set<() => void>();

function changed(): void {
  snapshot = null;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  // Another window of the same origin (or a test) may change the keys underneath.
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || taskIdOfTimerKey(event.key) !== null) changed();
  };
  if (typeof window !== 'undefined') window.addEventListener('storage', onStorage);
  return () => {
    listeners.delete(listener);
    if (typeof window !== 'undefined') window.removeEventListener('storage', onStorage);
  };
}

/** The start of the task's timer, or null while it is stopped (or holds nothing readable). */
export function readTimer(taskId: string): Date | null {
  return parseTimerStart(readPref(timerKey(taskId)));
}

/** Starts the task's timer now. */
export function startTimer(taskId: string, now = new Date()): void {
  writePref(timerKey(taskId), now.toISOString());
  changed();
}

/**
 * Stops the task's timer: the key goes first, so a run is never recorded twice. Gives the start
 * that was kept, or null when there was none or it did not parse.
 */
export function takeTimer(taskId: string): Date | null {
  const start = readTimer(taskId);
  removePref(timerKey(taskId));
  changed();
  return start;
}

function storageKeys(): string[] {
  try {
    if (typeof localStorage === 'undefined') return [];
    const keys: string[] = [];
    for (let index = 0; index < localStorage.length; index += 1) {
      const key = localStorage.key(index);
      if (key !== null) keys.push(key);
    }
    return keys;
  } catch {
    return [];
  }
}

/** Every running timer of this device, earliest start first. */
export function runningTimers(): RunningTimer[] {
  const timers: RunningTimer[] = [];
  for (const key of storageKeys()) {
    const taskId = taskIdOfTimerKey(key);
    if (taskId === null) continue;
    const start = parseTimerStart(readPref(key));
    if (start) timers.push({ taskId, start });
  }
  return timers.sort((a, b) => a.start.getTime() - b.start.getTime() || (a.taskId < b.taskId ? -1 : 1));
}

// The snapshot must stay the same object until something changes, or the hook redraws forever.
let snapshot: { text: string; timers: RunningTimer[] } | null = null;

function getSnapshot(): RunningTimer[] {
  if (snapshot === null) {
    const timers = runningTimers();
    const text = timers.map((timer) => `${timer.taskId}@${timer.start.toISOString()}`).join('|');
    snapshot = { text, timers };
  }
  return snapshot.timers;
}

/** Every running timer, redrawn when one starts or stops. */
export function useRunningTimers(): RunningTimer[] {
  return useSyncExternalStore(subscribe, getSnapshot, getSnapshot);
}

/** The start of one task's timer, redrawn when it starts or stops. */
export function useTaskTimer(taskId: string): Date | null {
  const timers = useRunningTimers();
  return timers.find((timer) => timer.taskId === taskId)?.start ?? null;
}

/** Forget the cached list (tests that write the keys directly). */
export function refreshTimers(): void {
  changed();
}
