import { LogOutIcon, MoonIcon, PlusIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { clearSession } from '../../session/session';
import { useDatabase } from '../../store/databaseContext';
import { ErrorBoundary } from '../ErrorBoundary';
import { EmptyState } from '../EmptyState';
import {
  initialNavigation,
  navigate,
  openTargetFor,
  type Navigate,
  type SectionKey,
  type SectionViewProps,
} from '../navigation';
import { CommandPalette, type PaletteCommandItem } from '../palette/CommandPalette';
import { QuickCreateDialog } from '../palette/QuickCreateDialog';
import { ShortcutsHelp } from '../palette/ShortcutsHelp';
import { quickCreateEntries } from '../palette/quickCreate.logic';
import { SECTION_BY_KEY, SECTIONS } from '../sections';
import { toggleTheme } from '../theme';
import { useSessionUser } from '../useSession';
import { Header } from './Header';
import { isPaletteToggle, isTextField, sectionShortcut, type QuickCreateMode } from './keyboard';
import { Sidebar } from './Sidebar';

const SHORTCUT_LETTERS: ReadonlyMap<string, SectionKey> = new Map(SECTIONS.map((section) => [section.letter, section.key]));
const QUICK_CREATES = quickCreateEntries(SECTIONS);
const CREATABLE: ReadonlySet<SectionKey> = new Set(QUICK_CREATES.map((entry) => entry.section));

interface SectionContentProps extends SectionViewProps {
  section: SectionKey;
}

function SectionContent({ section, onNavigate, openTarget }: SectionContentProps) {
  const { view: View, icon, label } = SECTION_BY_KEY[section];
  if (!View) return <EmptyState icon={icon} title={label} hint={`Раздел «${label}» появится в одной из следующих версий.`} />;
  return <View onNavigate={onNavigate} openTarget={openTarget} />;
}

/**
 * The signed-in application: sidebar, header and the current section, with navigation, the
 * section shortcuts, the palette, quick create and the shortcuts help.
 */
export function MainLayout() {
  const user = useSessionUser();
  const database = useDatabase();
  const [nav, setNav] = useState(initialNavigation);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [quickMode, setQuickMode] = useState<QuickCreateMode | null>(null);

  const onNavigate = useCallback<Navigate>((section, id) => setNav((state) => navigate(state, section, id)), []);

  // The key listener lives as long as the layout; it reads the current section through a ref.
  const sectionRef = useRef(nav.section);
  sectionRef.current = nav.section;
  useEffect(() => {
    let lastG = 0;
    const onKeyDown = (event: KeyboardEvent) => {
      const press = {
        key: event.key,
        code: event.code,
        shiftKey: event.shiftKey,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        altKey: event.altKey,
        inTextField: isTextField(event.target),
      };
      if (isPaletteToggle(press)) {
        event.preventDefault();
        setPaletteOpen((open) => !open);
        return;
      }
      const result = sectionShortcut(press, { lastG, now: Date.now(), section: sectionRef.current }, SHORTCUT_LETTERS, CREATABLE);
      lastG = result.lastG;
      if (result.handled) event.preventDefault();
      const action = result.action;
      if (!action) return;
      if (action.kind === 'help') setHelpOpen(true);
      else if (action.kind === 'navigate') onNavigate(action.section);
      else setQuickMode(action.mode);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onNavigate]);

  const commands = useMemo<PaletteCommandItem[]>(
    () => [
      ...QUICK_CREATES.map(({ section, quickCreate: { command } }) => ({ ...command, icon: PlusIcon, run: () => setQuickMode(section) })),
      ...SECTIONS.map((entry) => ({
        id: `nav-${entry.key}`,
        label: `Перейти: ${entry.label}`,
        icon: entry.icon,
        keywords: entry.label,
        run: () => onNavigate(entry.key),
      })),
      ...SECTIONS.flatMap((entry) => (entry.commands ?? []).map((command) => ({ ...command, run: () => command.run(onNavigate) }))),
      { id: 'theme', label: 'Переключить тему', icon: MoonIcon, keywords: 'тема dark light светлая тёмная оформление', run: () => void toggleTheme() },
      { id: 'logout', label: 'Выйти из аккаунта', icon: LogOutIcon, keywords: 'logout выход выйти сессия', run: clearSession },
    ],
    [onNavigate],
  );

  const section = nav.section;
  return (
    <div data-slot="main-layout" className="flex h-full">
      <Sidebar current={section} user={user} onNavigate={onNavigate} />
      <div className="flex min-w-0 flex-1 flex-col">
        <Header user={user} database={database} onOpenPalette={() => setPaletteOpen(true)} onNavigate={onNavigate} />
        <main data-slot="content" data-section={section} className="min-h-0 flex-1 overflow-auto p-6">
          {section !== 'dashboard' ? <h1 className="mb-4 text-xl font-semibold">{SECTION_BY_KEY[section].label}</h1> : null}
          <ErrorBoundary>
            <SectionContent section={section} onNavigate={onNavigate} openTarget={openTargetFor(nav, section)} />
          </ErrorBoundary>
        </main>
      </div>
      <CommandPalette
        open={paletteOpen}
        onOpenChange={setPaletteOpen}
        commands={commands}
        onNavigate={onNavigate}
        workspaceId={user?.organizationId ?? null}
      />
      <QuickCreateDialog mode={quickMode} onClose={() => setQuickMode(null)} onNavigate={onNavigate} />
      <ShortcutsHelp open={helpOpen} onOpenChange={setHelpOpen} />
    </div>
  );
}
