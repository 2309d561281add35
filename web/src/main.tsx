import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';

function Boot() {
  return <div style={{ padding: 24, fontFamily: 'Inter Variable, sans-serif' }}>Загрузка…</div>;
}

const container = document.getElementById('root');
if (!container) throw new Error('root container missing');
createRoot(container).render(
  <StrictMode>
    <Boot />
  </StrictMode>,
);
