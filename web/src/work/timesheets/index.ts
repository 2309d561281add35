// The time-tracking area's public pieces: the time section of the task details panel.
export { renderTaskTimeSection } from './TaskTimeSection';
