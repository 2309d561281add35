import { useSyncExternalStore } from 'react';
import { getToken, getUser, isSessionReady, subscribeToReady, subscribeToSession, type SessionUser } from '../session/session';

/** The session token, redrawn on every change. */
export function useSessionToken(): string | null {
  return useSyncExternalStore(subscribeToSession, getToken);
}

/** The session user, redrawn on every change. */
export function useSessionUser(): SessionUser | null {
  return useSyncExternalStore(subscribeToSession, getUser);
}

/** Whether the session store has finished initialising. */
export function useSessionReady(): boolean {
  return useSyncExternalStore(subscribeToReady, isSessionReady);
}
