import { DownloadIcon, UploadIcon } from 'lucide-react';
import { Button } from '../ui';

export interface CsvButtonsProps {
  /** Opens the section's import dialog. */
  onImport: () => void;
  /** Exports what the section shows; off while it shows nothing. */
  onExport: () => void;
  exportDisabled: boolean;
  size?: 'sm';
  /** The labels only from the small breakpoint up, the icons always (a crowded toolbar). */
  compact?: boolean;
}

/** The "Импорт" and "Экспорт" buttons of a section's toolbar, CSV both ways. */
export function CsvButtons({ onImport, onExport, exportDisabled, size, compact = false }: CsvButtonsProps) {
  const label = (text: string) => (compact ? <span className="hidden sm:inline">{text}</span> : text);
  return (
    <>
      <Button size={size} variant="outline" title="Импорт из CSV" onClick={onImport}>
        <UploadIcon />
        {label('Импорт')}
      </Button>
      <Button size={size} variant="outline" title="Экспорт в CSV" disabled={exportDisabled} onClick={onExport}>
        <DownloadIcon />
        {label('Экспорт')}
      </Button>
    </>
  );
}
