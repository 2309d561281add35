import { DownloadIcon, FolderKanbanIcon, MailIcon, PhoneIcon, Trash2Icon, UploadIcon, UserPlusIcon, UsersIcon } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import type { Navigate } from '../../frame/navigation';
import { CsvImportDialog, exportCsv, withToast } from '../../frame/shared';
import { projectStatusLabel } from '../../lib/labels';
import { useDatabase } from '../../store/databaseContext';
import { Badge, Button, Input } from '../../ui';
import { CONTACT_FIELDS, fullName, importedContacts, trimOrNull } from '../contacts';
import { progressText } from './companies.logic';
import { deleteContact, importCompanyContacts, quickAddContact, useCompanyContacts, useCompanyProjects } from './companies.queries';
import { RelatedDeals } from './RelatedDeals';

export interface CompanyCardProps {
  companyId: string;
  organizationId: string | null;
  onNavigate: Navigate;
}

/** The expanded company: its contacts (with quick add, import and export), deals and projects. */
export function CompanyCard({ companyId, organizationId, onNavigate }: CompanyCardProps) {
  return (
    <div data-slot="company-card" className="grid gap-6 rounded-md border bg-muted/30 p-4 lg:grid-cols-3">
      <CompanyContacts companyId={companyId} organizationId={organizationId} onNavigate={onNavigate} />
      <RelatedDeals companyId={companyId} onNavigate={onNavigate} />
      <RelatedProjects companyId={companyId} onNavigate={onNavigate} />
    </div>
  );
}

function CompanyContacts({ companyId, organizationId, onNavigate }: CompanyCardProps) {
  const db = useDatabase();
  const { data: contacts } = useCompanyContacts(companyId);
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [importOpen, setImportOpen] = useState(false);
  const company = { id: companyId, organizationId };
  const canAdd = name.trim() !== '';

  const add = async () => {
    const firstName = name.trim();
    if (firstName === '') return;
    const done = await withToast(quickAddContact(db, company, firstName, trimOrNull(email)).then(() => true), 'Контакт добавлен');
    if (done) {
      setName('');
      setEmail('');
    }
  };
  const addOnEnter = (event: KeyboardEvent) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void add();
  };

  return (
    <section data-slot="company-contacts" className="flex min-w-0 flex-col gap-2">
      <div className="flex items-center gap-2">
        <h4 className="flex items-center gap-1.5 text-sm font-medium">
          <UsersIcon className="size-4 text-muted-foreground" />
          Контакты
        </h4>
        <div className="ml-auto flex gap-1">
          <Button variant="outline" size="sm" onClick={() => setImportOpen(true)}>
            <UploadIcon />
            Импорт
          </Button>
          <Button variant="outline" size="sm" disabled={contacts.length === 0} onClick={() => exportCsv('contacts.csv', CONTACT_FIELDS, contacts)}>
            <DownloadIcon />
            Экспорт
          </Button>
        </div>
      </div>
      {contacts.length === 0 ? (
        <p className="text-sm text-muted-foreground">У компании пока нет контактов.</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {contacts.map((contact) => (
            <li key={contact.id} data-contact-id={contact.id} className="group flex items-start gap-2 text-sm">
              <div className="min-w-0 flex-1">
                <div className="flex min-w-0 items-baseline gap-1">
                  <button
                    type="button"
                    title="Открыть контакт"
                    onClick={() => onNavigate('contacts', contact.id)}
                    className="min-w-0 truncate text-left font-medium hover:underline focus-visible:underline focus-visible:outline-none"
                  >
                    {fullName(contact.firstName, contact.lastName) || '—'}
                  </button>
                  {contact.position ? <span className="truncate text-muted-foreground">{`· ${contact.position}`}</span> : null}
                </div>
                {contact.email || contact.phone ? (
                  <div className="flex flex-wrap gap-x-3 text-xs text-muted-foreground">
                    {contact.email ? (
                      <span className="flex min-w-0 items-center gap-1">
                        <MailIcon className="size-3 shrink-0" />
                        <span className="truncate">{contact.email}</span>
                      </span>
                    ) : null}
                    {contact.phone ? (
                      <span className="flex items-center gap-1">
                        <PhoneIcon className="size-3 shrink-0" />
                        {contact.phone}
                      </span>
                    ) : null}
                  </div>
                ) : null}
              </div>
              <Button
                variant="ghost"
                size="icon"
                aria-label="Удалить контакт"
                title="Удалить контакт"
                className="size-7 text-muted-foreground hover:text-destructive"
                onClick={() => void withToast(deleteContact(db, contact.id), 'Контакт удалён')}
              >
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex items-center gap-1.5">
        <Input className="h-8 min-w-0" placeholder="Имя" aria-label="Имя" value={name} onChange={(event) => setName(event.target.value)} onKeyDown={addOnEnter} />
        <Input
          className="h-8 min-w-0"
          type="email"
          placeholder="Email"
          aria-label="Email"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
          onKeyDown={addOnEnter}
        />
        <Button size="icon" className="size-8 shrink-0" aria-label="Добавить контакт" title="Добавить контакт" disabled={!canAdd} onClick={() => void add()}>
          <UserPlusIcon />
        </Button>
      </div>
      <CsvImportDialog
        open={importOpen}
        onOpenChange={setImportOpen}
        title="Импорт контактов из CSV"
        description="Контакты добавятся в эту компанию. Первая строка — заголовки."
        fields={CONTACT_FIELDS}
        onImport={(records) => importCompanyContacts(db, company, importedContacts(records))}
      />
    </section>
  );
}

function RelatedProjects({ companyId, onNavigate }: { companyId: string; onNavigate: Navigate }) {
  const { data: projects } = useCompanyProjects(companyId);
  return (
    <section data-slot="related-projects" className="flex min-w-0 flex-col gap-2">
      <h4 className="flex items-center gap-1.5 text-sm font-medium">
        <FolderKanbanIcon className="size-4 text-muted-foreground" />
        {`Проекты (${projects.length})`}
      </h4>
      {projects.length === 0 ? (
        <p className="text-sm text-muted-foreground">Нет проектов.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {projects.map((project) => {
            const progress = progressText(project.progress);
            return (
              <li key={project.id} className="flex min-w-0 items-center gap-2 text-sm">
                <button
                  type="button"
                  title="Открыть проект"
                  onClick={() => onNavigate('projects', project.id)}
                  className="min-w-0 truncate text-left font-medium hover:underline focus-visible:underline focus-visible:outline-none"
                >
                  {project.name ?? ''}
                </button>
                {progress ? <span className="tabular-nums text-muted-foreground">{progress}</span> : null}
                <Badge variant="secondary">{projectStatusLabel(project.status)}</Badge>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
