// The my-day area's public pieces, for the other planning views.
export { shortDate } from './myday.logic';
