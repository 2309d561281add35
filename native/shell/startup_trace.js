// The start-up trace (--startup-trace): load milestones of the page as one JSON text, printed on
// stderr by the shell once the main frame has loaded. This file is the body of an async function
// (the shell runs it with webkit_web_view_call_async_javascript_function), so it may await and it
// ends with a return. Paint entries appear a frame or two after load: wait for them, ~2 s at most.
const paintTime = async () => {
  for (let i = 0; i < 120; i++) {
    const paints = performance.getEntriesByType('paint');
    const paint = paints.find((p) => p.name === 'first-paint') || paints[0];
    if (paint) return performance.timeOrigin + paint.startTime;
    await new Promise((r) => requestAnimationFrame(r));
  }
  return null;
};
const nav = performance.getEntriesByType('navigation')[0];
return JSON.stringify({
  origin: performance.timeOrigin,
  responseEnd: nav ? performance.timeOrigin + nav.responseEnd : null,
  domInteractive: nav ? performance.timeOrigin + nav.domInteractive : null,
  domContentLoaded: nav ? performance.timeOrigin + nav.domContentLoadedEventStart : null,
  firstPaint: await paintTime(),
});
