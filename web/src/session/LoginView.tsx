import { useId, useState, type FormEvent } from 'react';
import { Button, Field, Input } from '../ui';
import { login } from './account';

/**
 * The sign-in card. On success nothing happens here: the session store tells its listeners and
 * the root view replaces this view with the application.
 */
export function LoginView() {
  const emailId = useId();
  const passwordId = useId();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      await login(email.trim(), password);
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Ошибка входа');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-slot="login-view" className="flex min-h-full items-center justify-center bg-background p-6">
      <form
        onSubmit={(event) => void submit(event)}
        className="flex w-full max-w-sm flex-col gap-5 rounded-lg border bg-card p-8 text-card-foreground shadow-card"
      >
        <div className="flex flex-col gap-1">
          <h1 className="text-xl font-semibold tracking-tight">Velmora CRM</h1>
          <p className="text-sm text-muted-foreground">Вход в десктоп-приложение</p>
        </div>
        <Field label="Почта" htmlFor={emailId}>
          <Input id={emailId} type="email" name="email" autoComplete="username" required autoFocus value={email} onChange={(event) => setEmail(event.target.value)} />
        </Field>
        <Field label="Пароль" htmlFor={passwordId}>
          <Input
            id={passwordId}
            type="password"
            name="password"
            autoComplete="current-password"
            required
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </Field>
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <Button type="submit" disabled={busy} className="w-full">
          {busy ? 'Вход…' : 'Войти'}
        </Button>
      </form>
    </div>
  );
}
