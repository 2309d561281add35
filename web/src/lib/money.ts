// Amounts as text. Amounts are never converted between currencies: every sum is kept per
// currency and written per currency.
//
// The digits are composed here rather than by Intl: the web view's ICU and the one in Node (where
// the tests run) come from different builds, and compact notation in particular is not the same
// in every ICU version. Composing it keeps the text identical in both.

/** The currency of a row whose currency column is NULL. */
export const DEFAULT_CURRENCY = 'RUB';

/** The currencies a deal can be kept in, in the order the deal editor offers them. */
export const CURRENCIES = ['RUB', 'USD', 'EUR', 'USDT'] as const;

const CURRENCY_SYMBOLS: Record<string, string> = { RUB: '₽', USD: '$', EUR: '€', USDT: '₮' };

/** The ru-RU group separator: a no-break space between groups of three digits. */
const GROUP = '\u00a0';

function groupDigits(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, GROUP);
}

/** A whole number of units as ru-RU text: rounded half away from zero, never "-0". */
function wholeNumber(amount: number): string {
  if (!Number.isFinite(amount)) return amount > 0 ? '∞' : amount < 0 ? '-∞' : '0';
  const rounded = Math.round(Math.abs(amount));
  if (rounded === 0) return '0';
  return (amount < 0 ? '-' : '') + groupDigits(BigInt(rounded).toString());
}

/** "1 234 568 USD": the amount (NULL counts as 0) in whole units, a blank and the currency code (NULL gives RUB). */
export function formatMoney(amount: number | null | undefined, currency?: string | null): string {
  return `${wholeNumber(amount ?? 0)} ${currency ?? DEFAULT_CURRENCY}`;
}

export interface MoneyRow {
  budget: number | null;
  budgetCurrency: string | null;
}

/**
 * Per-currency sums of the rows' budgets, each multiplied by the row's weight (1 without a weight
 * function), joined by " · " in the order the currencies first occur. Sums that round to 0 are
 * left out; when nothing is left the result is 0 roubles.
 */
export function sumByCurrency<T extends MoneyRow>(rows: readonly T[], weight?: (row: T) => number): string {
  const sums = new Map<string, number>();
  for (const row of rows) {
    const currency = row.budgetCurrency ?? DEFAULT_CURRENCY;
    const amount = (row.budget ?? 0) * (weight ? weight(row) : 1);
    sums.set(currency, (sums.get(currency) ?? 0) + amount);
  }
  const parts: string[] = [];
  for (const [currency, sum] of sums) {
    if (Math.round(Math.abs(sum)) !== 0) parts.push(formatMoney(sum, currency));
  }
  return parts.length === 0 ? formatMoney(0, DEFAULT_CURRENCY) : parts.join(' · ');
}

// ---- compact form ------------------------------------------------------------------------------

/**
 * The short compact units of Russian: thousands, millions, billions, trillions. As in the locale
 * data, a no-break space stands between the number and the unit, so "1,5 тыс." never wraps.
 */
const COMPACT_UNITS = ['', `${GROUP}тыс.`, `${GROUP}млн`, `${GROUP}млрд`, `${GROUP}трлн`];

/**
 * A number in the ru-RU short compact notation with at most one fraction digit: 950 → "950",
 * 1500 → "1,5 тыс.", 1 200 000 → "1,2 млн". Halves round away from zero, and a value that rounds
 * up to 1000 of a unit moves to the next unit (999 950 → "1 млн"), as ICU does.
 */
export function formatCompactNumber(value: number): string {
  if (!Number.isFinite(value)) return value > 0 ? '∞' : value < 0 ? '-∞' : '0';
  const magnitude = Math.abs(value);
  let unit = 0;
  while (unit < COMPACT_UNITS.length - 1 && magnitude >= 1000 ** (unit + 1)) unit += 1;
  let tenths = Math.round((magnitude * 10) / 1000 ** unit);
  if (tenths >= 10_000 && unit < COMPACT_UNITS.length - 1) {
    unit += 1;
    tenths = Math.round((magnitude * 10) / 1000 ** unit);
  }
  if (tenths === 0) return '0';
  const whole = Math.floor(tenths / 10);
  const fraction = tenths % 10;
  const digits = fraction === 0 ? String(whole) : `${whole},${fraction}`;
  return `${value < 0 ? '-' : ''}${digits}${COMPACT_UNITS[unit]}`;
}

/** The symbol written before a compact amount; an unknown code is written as the code itself. */
export function currencySymbol(currency: string | null | undefined): string {
  const code = currency ?? DEFAULT_CURRENCY;
  return CURRENCY_SYMBOLS[code] ?? code;
}

export interface CurrencySum {
  currency: string | null;
  sum: number | null;
}

/**
 * Per-currency sums in compact form: "₽1,2 млн · $1,5 тыс.", "—" when every sum is 0 or NULL.
 * A NULL currency counts as RUB; its sum joins the RUB one (a GROUP BY over the currency column
 * gives NULL and 'RUB' apart, and two rouble figures side by side would read as a mistake).
 */
export function formatMoneyCompact(pairs: readonly CurrencySum[]): string {
  const sums = new Map<string, number>();
  for (const pair of pairs) {
    if (pair.sum === null || pair.sum === 0 || Number.isNaN(pair.sum)) continue;
    const currency = pair.currency ?? DEFAULT_CURRENCY;
    sums.set(currency, (sums.get(currency) ?? 0) + pair.sum);
  }
  const parts: string[] = [];
  for (const [currency, sum] of sums) {
    if (sum !== 0) parts.push(currencySymbol(currency) + formatCompactNumber(sum));
  }
  return parts.length === 0 ? '—' : parts.join(' · ');
}
