// Which folders of the interface may import which. `npm run check:imports` (and `make test`)
// fails on any import that breaks these rules.
//
//   ui       the component kit: nothing of the application
//   lib      pure helpers: nothing of the application but other helpers
//   bridge   the page side of the shell's facilities: nothing above it
//   store    the local database and sync: no kit, no frame, no sections
//   session  sign-in and notifications: no frame, no sections
//   frame    the layout and shared view pieces: sections only through the sections list
//   areas    work/, sales/, clients/ — each section folder imports another area only through
//            that area's public `index.ts`

const AREA = '^src/(work|sales|clients)/';
const TESTS = '\\.test\\.tsx?$|^src/test/';

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'ui-imports-nothing-of-the-app',
      comment: 'The kit is shared by everything, so it depends on nothing of the application.',
      severity: 'error',
      from: { path: '^src/ui/', pathNot: TESTS },
      to: { path: '^src/', pathNot: '^src/ui/' },
    },
    {
      name: 'lib-is-pure',
      severity: 'error',
      from: { path: '^src/lib/', pathNot: TESTS },
      to: { path: '^src/', pathNot: '^src/lib/' },
    },
    {
      name: 'bridge-imports-nothing-above-it',
      severity: 'error',
      from: { path: '^src/bridge/', pathNot: TESTS },
      to: { path: '^src/', pathNot: '^src/(bridge|lib)/' },
    },
    {
      name: 'store-no-ui-frame-or-sections',
      comment: 'The store tells what happened through events and status; the frame decides what to show.',
      severity: 'error',
      from: { path: '^src/store/', pathNot: TESTS },
      to: { path: '^src/(ui|frame|work|sales|clients)/' },
    },
    {
      name: 'session-no-frame-or-sections',
      severity: 'error',
      from: { path: '^src/session/', pathNot: TESTS },
      to: { path: '^src/(frame|work|sales|clients)/' },
    },
    {
      name: 'frame-reaches-sections-through-the-list',
      comment: 'Only the sections list names the sections; the rest of the frame reads it.',
      severity: 'error',
      from: { path: '^src/frame/', pathNot: `^src/frame/sections\\.tsx$|${TESTS}` },
      to: { path: AREA },
    },
    {
      name: 'sections-list-names-section-entries',
      severity: 'error',
      from: { path: '^src/frame/sections\\.tsx$' },
      to: { path: AREA, pathNot: '/section\\.tsx$' },
    },
    {
      name: 'areas-use-frame-shared-pieces-only',
      comment: 'The layout and the palette are the frame\'s own; sections get what they need through their record.',
      severity: 'error',
      from: { path: AREA, pathNot: TESTS },
      to: { path: '^src/frame/(layout|palette)/|^src/frame/sections\\.tsx$|^src/frame/RootView' },
    },
    {
      name: 'areas-import-other-areas-through-index',
      comment: 'Another area\'s internals may change at any time; its index.ts is what it promises.',
      severity: 'error',
      from: { path: '^src/(work|sales|clients)/([^/]+)/', pathNot: `^src/work/tasks/|${TESTS}` },
      to: {
        path: AREA,
        pathNot: ['^src/$1/$2/', '^src/(work|sales|clients)/[^/]+/index\\.tsx?$'],
      },
    },
    {
      // The task views predate the section folders and still sit at the root of work/: there
      // they and work/tasks/ form one area.
      name: 'the-tasks-area-imports-other-areas-through-index',
      severity: 'error',
      from: { path: '^src/work/(tasks/|[^/]+$)', pathNot: TESTS },
      to: {
        path: AREA,
        pathNot: ['^src/work/(tasks/|[^/]+$)', '^src/(work|sales|clients)/[^/]+/index\\.tsx?$'],
      },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsConfig: { fileName: 'tsconfig.json' },
    tsPreCompilationDeps: true,
    exclude: { path: 'node_modules|^dist/' },
  },
};
