// Injected by the shell into the app's top frame only, before any page script runs. It holds
// the per-run token in a closure, offers the page one call to reach the native facilities, and
// takes over link clicks that must open outside the application.
(() => {
  'use strict';
  const token = '@TOKEN@';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  if (!handler) return;

  const invoke = (facility, op, argsJson) =>
    handler.postMessage(
      '{"token":' + JSON.stringify(token) + ',"facility":' + JSON.stringify(String(facility)) +
        ',"op":' + JSON.stringify(String(op)) + ',"args":' + String(argsJson) + '}'
    );
  Object.defineProperty(window, '__velmoraInvoke', { value: invoke, writable: false, configurable: false });

  const external = /^(https?|mailto|tel):/i;
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    const url = anchor.href;
    if (!external.test(url)) return;
    event.preventDefault();
    invoke('opener', 'open', JSON.stringify({ url })).catch((error) => console.error('[opener]', String(error)));
  });
})();
