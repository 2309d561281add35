import { PackageIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { SectionViewProps } from '../../frame/navigation';
import { useFilledList } from '../../frame/collection';
import { ConfirmDeleteDialog, EmptyState, PlaceholderBars, SearchBox, withToast } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { formatMoney } from '../../lib/money';
import { hasManagingRights } from '../../lib/roles';
import { useDatabase } from '../../store/databaseContext';
import { Button, Skeleton, cx } from '../../ui';
import { deleteDescription, type CatalogRow } from './catalog.logic';
import { CATALOG_COUNT_SQL, CATALOG_LIST_SQL, catalogParams, deleteCatalogEntry } from './catalog.queries';
import { CatalogEditor } from './CatalogEditor';

const ROW_HEIGHT = 45;
const dash = (value: string | null) => (value === null || value === '' ? '—' : value);

/** The grid of the table; the actions column is there only for those who may change the catalog. */
const gridOf = (managing: boolean) =>
  cx(
    'grid items-center gap-x-3 px-3',
    managing
      ? 'grid-cols-[minmax(0,3fr)_minmax(0,1fr)_5rem_8rem_5.5rem_5rem]'
      : 'grid-cols-[minmax(0,3fr)_minmax(0,1fr)_5rem_8rem_5.5rem]',
  );

type Editing = { id: string | null } | null;

/** The service catalog: a windowed table with its search; adding, editing and deleting need managing rights. */
export function Catalog(_props: SectionViewProps) {
  const db = useDatabase();
  const managing = hasManagingRights(useSessionUser()?.role);
  const [search, setSearch] = useState('');
  const [editing, setEditing] = useState<Editing>(null);

  // Placeholders stand only for the first read; a new search keeps the rows until its own come.
  const { list, head, bodyBox, scroller, container, bodyHeight, firstLoading: isLoading } = useFilledList<CatalogRow>({
    sql: CATALOG_LIST_SQL,
    countSql: CATALOG_COUNT_SQL,
    params: catalogParams(search),
    estimate: ROW_HEIGHT,
    page: 50,
  });
  const grid = gridOf(managing);

  const rows: ReactNode[] = [];
  for (let index = list.start; index < list.end; index += 1) {
    const entry = list.rowAt(index);
    rows.push(
      <div key={index} ref={list.measure(String(index))}>
        {entry ? (
          <CatalogListRow entry={entry} grid={grid} managing={managing} onEdit={() => setEditing({ id: entry.id })} onDelete={() => void withToast(deleteCatalogEntry(db, entry.id), 'Позиция удалена')} />
        ) : (
          <div className="flex h-[45px] items-center border-b px-3">
            <Skeleton className="h-4 w-1/2" />
          </div>
        )}
      </div>,
    );
  }

  let body: ReactNode = null;
  if (isLoading) body = <PlaceholderBars count={3} />;
  else if (list.count === 0)
    body = (
      <EmptyState
        icon={PackageIcon}
        title={search !== '' ? 'Ничего не найдено' : 'Каталог пуст'}
        hint="Добавьте услуги и товары — они появятся в подборе позиций сметы."
      />
    );
  const fills = !isLoading && list.count > 0;

  return (
    <div data-slot="catalog-view" className="flex flex-col gap-3">
      <div ref={head} className="flex flex-wrap items-center gap-2">
        <SearchBox value={search} onChange={setSearch} placeholder="Поиск по названию или артикулу" className="w-full max-w-sm" />
        {managing ? (
          <Button className="ml-auto" onClick={() => setEditing({ id: null })}>
            <PlusIcon />
            Позиция
          </Button>
        ) : null}
      </div>
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body}
        <div ref={scroller} data-slot="catalog-table" className={cx('min-h-0 flex-1 overflow-y-auto rounded-md border', !fills && 'hidden')}>
          <div className={cx(grid, 'sticky top-0 z-10 h-9 border-b bg-muted text-xs font-medium text-muted-foreground')}>
            <span>Название</span>
            <span>Артикул</span>
            <span>Ед.</span>
            <span className="text-right">Цена</span>
            <span className="text-right">В сметах</span>
            {managing ? <span /> : null}
          </div>
          <div ref={container}>
            <div style={{ height: list.before }} />
            {rows}
            <div style={{ height: list.after }} />
          </div>
        </div>
      </div>
      {/* A role taken away while the editor is open closes it: its save would be refused by the server. */}
      {editing !== null && managing ? <CatalogEditor entryId={editing.id} open onClose={() => setEditing(null)} /> : null}
    </div>
  );
}

interface CatalogListRowProps {
  entry: CatalogRow;
  grid: string;
  managing: boolean;
  onEdit: () => void;
  onDelete: () => void;
}

function CatalogListRow({ entry, grid, managing, onEdit, onDelete }: CatalogListRowProps) {
  return (
    <div data-slot="catalog-row" className={cx(grid, 'min-h-11 border-b py-1.5 text-sm')}>
      <span className="truncate font-medium">{dash(entry.name)}</span>
      <span className="truncate text-muted-foreground">{dash(entry.sku)}</span>
      <span className="truncate text-muted-foreground">{dash(entry.unit)}</span>
      <span className="text-right tabular-nums">{formatMoney(entry.price, 'RUB')}</span>
      <span className="text-right tabular-nums">{entry.usedInDeals}</span>
      {managing ? (
        <span className="flex justify-end gap-0.5">
          <Button variant="ghost" size="icon" className="size-8" title="Редактировать" aria-label="Редактировать" onClick={onEdit}>
            <PencilIcon />
          </Button>
          <ConfirmDeleteDialog title="Удалить позицию каталога?" description={deleteDescription(entry.usedInDeals)} onConfirm={onDelete}>
            <Button variant="ghost" size="icon" className="size-8 hover:text-destructive" title="Удалить" aria-label="Удалить">
              <Trash2Icon />
            </Button>
          </ConfirmDeleteDialog>
        </span>
      ) : null}
    </div>
  );
}
