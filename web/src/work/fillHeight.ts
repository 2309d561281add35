// The fill height now lives with the other collection pieces; kept here for the views that still import it from work/.
export { useFillHeight } from '../frame/collection/fillHeight';
