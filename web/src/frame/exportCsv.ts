import { buildCsv, type CsvColumn, type CsvRow } from '../lib/csv';

/** Builds the CSV file and offers it for download under the given name. */
export function exportCsv(fileName: string, columns: readonly CsvColumn[], rows: readonly CsvRow[]): void {
  const blob = new Blob([buildCsv(columns, rows)], { type: 'text/csv;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken the blob by now; give it a moment before the address goes.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
