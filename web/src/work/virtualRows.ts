// The virtual list now lives with the other collection pieces; kept here for the views that still import it from work/.
export { indexAt, rowEnds, useVirtualRows, visibleRange } from '../frame/collection/virtualRows';
export type { VirtualRows, VirtualRowsOptions } from '../frame/collection/virtualRows';
