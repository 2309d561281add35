import { Component, type ErrorInfo, type ReactNode } from 'react';
import { Button } from '../ui';

export interface ErrorBoundaryProps {
  children: ReactNode;
}

interface ErrorBoundaryState {
  error: Error | null;
}

/**
 * Catches a failure while drawing the content area. The error belongs to the area, not to one
 * section: choosing another section keeps it shown until "Повторить" is pressed. (React offers
 * error boundaries only as class components.)
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { error: null };

  static getDerivedStateFromError(thrown: unknown): ErrorBoundaryState {
    return { error: thrown instanceof Error ? thrown : new Error(String(thrown)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary]', error, info.componentStack);
  }

  private readonly retry = () => this.setState({ error: null });

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div data-slot="error-boundary" role="alert" className="flex flex-col items-start gap-3 rounded-lg border border-destructive/40 p-6">
        <h2 className="text-lg font-semibold">Что-то пошло не так</h2>
        <p className="whitespace-pre-wrap text-sm text-muted-foreground">{error.message}</p>
        <Button variant="outline" onClick={this.retry}>
          Повторить
        </Button>
      </div>
    );
  }
}
