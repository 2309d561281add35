import { UploadIcon } from 'lucide-react';
import { useId, useRef, useState, type ChangeEvent } from 'react';
import { autoColumnChoice, buildImportRecords, headerCaption, parseCsv, SKIP_COLUMN, type CsvField } from '../lib/csv';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
  toast,
} from '../ui';

export interface CsvImportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description?: string;
  fields: readonly CsvField[];
  /** Receives one record per data row (a text for every field key); returns how many it imported. */
  onImport: (records: Record<string, string>[]) => Promise<number> | number;
}

interface LoadedFile {
  name: string;
  headers: string[];
  rows: string[][];
}

export function CsvImportDialog({ open, onOpenChange, title, description, fields, onImport }: CsvImportDialogProps) {
  // The body lives inside the dialog's content, which is unmounted on close: closing in any way
  // forgets the file, its rows and the column choice.
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="lg">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description ?? 'Выберите CSV-файл. Первая строка — заголовки колонок.'}</DialogDescription>
        </DialogHeader>
        <ImportBody fields={fields} onImport={onImport} close={() => onOpenChange(false)} />
      </DialogContent>
    </Dialog>
  );
}

interface ImportBodyProps {
  fields: readonly CsvField[];
  onImport: CsvImportDialogProps['onImport'];
  close: () => void;
}

function ImportBody({ fields, onImport, close }: ImportBodyProps) {
  const [file, setFile] = useState<LoadedFile | null>(null);
  const [choice, setChoice] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  // Bumped on reset so that the file chooser forgets its file too.
  const [chooserKey, setChooserKey] = useState(0);
  const chooser = useRef<HTMLInputElement>(null);

  const reset = () => {
    setFile(null);
    setChoice({});
    setChooserKey((key) => key + 1);
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = event.target.files?.[0];
    if (!chosen) return;
    const name = chosen.name;
    let text: string;
    try {
      text = await chosen.text();
    } catch (error) {
      console.error(error);
      toast.error('Не удалось прочитать файл');
      reset();
      return;
    }
    const parsed = parseCsv(text);
    if (!parsed) {
      toast.error('Файл пуст');
      reset();
      return;
    }
    setFile({ name, headers: parsed.headers, rows: parsed.rows });
    setChoice(autoColumnChoice(parsed.headers, fields));
  };

  const runImport = async () => {
    if (!file || file.rows.length === 0) return;
    setBusy(true);
    try {
      const count = await onImport(buildImportRecords(file.rows, fields, choice));
      toast.success(`Импортировано: ${count}`);
      reset();
      close();
    } catch (error) {
      console.error(error);
      toast.error('Не удалось импортировать');
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      {/* The web view's own file button speaks the system's language (often English); ours speaks Russian. */}
      <div className="flex min-w-0 items-center gap-3">
        <input
          ref={chooser}
          key={chooserKey}
          type="file"
          accept=".csv,text/csv"
          aria-label="CSV-файл"
          className="sr-only"
          tabIndex={-1}
          onChange={(event) => void chooseFile(event)}
        />
        <Button variant="outline" onClick={() => chooser.current?.click()}>
          <UploadIcon />
          Выбрать файл…
        </Button>
        <span className="min-w-0 truncate text-sm text-muted-foreground">{file ? file.name : 'Файл не выбран'}</span>
      </div>

      {file ? (
        <div className="flex flex-col gap-3">
          <div className="text-sm text-muted-foreground">
            {`Файл: ${file.name} · строк: ${file.rows.length}`}
          </div>
          <div className="text-sm font-medium">Соответствие колонок</div>
          <div className="grid grid-cols-[minmax(8rem,1fr)_2fr] items-center gap-x-3 gap-y-2">
            {fields.map((field) => (
              <ColumnChoice
                key={field.key}
                field={field}
                headers={file.headers}
                value={choice[field.key] ?? SKIP_COLUMN}
                onChange={(value) => setChoice((current) => ({ ...current, [field.key]: value }))}
              />
            ))}
          </div>
        </div>
      ) : null}

      <DialogFooter>
        <Button variant="outline" onClick={close}>
          Отмена
        </Button>
        <Button onClick={() => void runImport()} disabled={busy || !file || file.rows.length === 0}>
          {busy ? <Spinner /> : <UploadIcon />}
          Импортировать
        </Button>
      </DialogFooter>
    </>
  );
}

interface ColumnChoiceProps {
  field: CsvField;
  headers: readonly string[];
  value: string;
  onChange: (value: string) => void;
}

function ColumnChoice({ field, headers, value, onChange }: ColumnChoiceProps) {
  const labelId = useId();
  return (
    <>
      <span id={labelId} className="text-sm">
        {field.label}
      </span>
      <Select value={value} onValueChange={onChange}>
        <SelectTrigger size="sm" aria-labelledby={labelId}>
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={SKIP_COLUMN}>— не импортировать —</SelectItem>
          {headers.map((header, index) => (
            <SelectItem key={index} value={String(index)}>
              {headerCaption(header, index)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </>
  );
}
