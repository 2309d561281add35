import { SearchIcon, XIcon } from 'lucide-react';
import { Input, cx } from '../ui';

export interface SearchBoxProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  className?: string;
}

/** A one-line search field; the view that owns the value does the filtering. */
export function SearchBox({ value, onChange, placeholder = 'Поиск…', className }: SearchBoxProps) {
  return (
    <div data-slot="search-box" className={cx('relative', className)}>
      <SearchIcon className="pointer-events-none absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
      <Input
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(event) => onChange(event.target.value)}
        className={cx('pl-8', value !== '' && 'pr-8')}
      />
      {value !== '' ? (
        <button
          type="button"
          aria-label="Очистить"
          onClick={() => onChange('')}
          className="absolute right-2 top-1/2 -translate-y-1/2 rounded-sm p-0.5 text-muted-foreground hover:text-foreground"
        >
          <XIcon className="size-4" />
        </button>
      ) : null}
    </div>
  );
}
