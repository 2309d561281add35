import { afterEach, describe, expect, it } from 'vitest';
import { invoiceAmounts, lineQuantity, newInvoiceNumber, nextInvoiceStatus, paymentAmount, shownInvoiceStatus } from './invoices.logic';

describe('nextInvoiceStatus', () => {
  it.each([
    // [case, total, paid, current, expected]
    ['a draft without payments stays a draft', 1000, 0, 'DRAFT', 'DRAFT'],
    ['no status counts as a draft', 1000, 0, null, 'DRAFT'],
    ['a partial payment on a draft', 1000, 400, 'DRAFT', 'PARTIALLY_PAID'],
    ['the payment that completes it', 1000, 1000, 'PARTIALLY_PAID', 'PAID'],
    ['an overpayment is paid', 1000, 1200, 'SENT', 'PAID'],
    ['a payment on an invoice without lines is never "paid"', 0, 100, 'SENT', 'PARTIALLY_PAID'],
    ['a paid invoice that lost every payment is sent again', 1000, 0, 'PAID', 'SENT'],
    ['a partly paid invoice that lost every payment is sent again', 1000, 0, 'PARTIALLY_PAID', 'SENT'],
    ['a paid invoice that lost one of two payments is partly paid', 1000, 600, 'PAID', 'PARTIALLY_PAID'],
    ['an overdue one without payments keeps its status', 1000, 0, 'OVERDUE', 'OVERDUE'],
    ['no status and no total keeps the draft', 0, 0, null, 'DRAFT'],
  ] as const)('%s', (_case, total, paid, current, expected) => {
    expect(nextInvoiceStatus(total, paid, current)).toBe(expected);
  });
});

describe('invoice amounts', () => {
  it('counts a missing quantity as 1 and a missing price or amount as 0; remaining never goes below 0', () => {
    const lines = [
      { quantity: 2, price: 500 },
      { quantity: null, price: 300 },
      { quantity: 3, price: null },
    ];
    expect(invoiceAmounts(lines, [{ amount: 400 }, { amount: null }])).toEqual({ total: 1300, paid: 400, remaining: 900 });
    expect(invoiceAmounts(lines, [{ amount: 2000 }])).toEqual({ total: 1300, paid: 2000, remaining: 0 });
    expect(invoiceAmounts([], [])).toEqual({ total: 0, paid: 0, remaining: 0 });
  });

  it.each([
    ['the number typed', '250', 600, 250],
    ['typed the Russian way', '1 250,50', 2000, 1250.5],
    ['empty pays what remains', '', 600, 600],
    ['0 pays what remains', '0', 600, 600],
    ['not a number pays what remains', 'abc', 600, 600],
    ['nothing typed and nothing left records nothing', '', 0, null],
    ['a negative amount records nothing', '-5', 600, null],
  ] as const)('payment amount: %s', (_case, typed, remaining, expected) => {
    expect(paymentAmount(typed, remaining)).toBe(expected);
  });

  it.each([
    ['', 1],
    ['0', 1],
    ['abc', 1],
    ['3', 3],
    ['1,5', 1.5],
  ] as const)('a quantity left as %j is stored as %d', (typed, expected) => {
    expect(lineQuantity(typed)).toBe(expected);
  });
});

describe('shownInvoiceStatus', () => {
  const now = new Date('2026-12-15T10:00:00.000Z');
  it.each([
    ['sent, due before now', 'SENT', '2026-12-15T09:59:59.999Z', 'OVERDUE'],
    ['a draft past due is overdue too', 'DRAFT', '2026-12-01T00:00:00.000Z', 'OVERDUE'],
    ['no status, past due', null, '2026-12-01T00:00:00.000Z', 'OVERDUE'],
    ['paid is never overdue', 'PAID', '2020-01-01T00:00:00.000Z', 'PAID'],
    ['due exactly now is not yet overdue', 'SENT', '2026-12-15T10:00:00.000Z', 'SENT'],
    ['due later', 'PARTIALLY_PAID', '2026-12-16T00:00:00.000Z', 'PARTIALLY_PAID'],
    ['no due date', 'SENT', null, 'SENT'],
    ['no status and no due date is a draft', null, null, 'DRAFT'],
    ['an unreadable due date is not compared', 'SENT', 'soon', 'SENT'],
  ] as const)('%s', (_case, status, dueDate, expected) => {
    expect(shownInvoiceStatus(status, dueDate, now)).toBe(expected);
  });
});

const originalZone = process.env.TZ;
afterEach(() => {
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

describe('newInvoiceNumber', () => {
  it('takes the local year and month and four digits of the random number', () => {
    // 31 December 23:30 UTC is already January in Moscow.
    process.env.TZ = 'Europe/Moscow';
    const now = new Date('2026-12-31T23:30:00.000Z');
    expect(newInvoiceNumber(now, () => 0)).toBe('СЧ-202701-0000');
    expect(newInvoiceNumber(now, () => 0.0042)).toBe('СЧ-202701-0042');
    expect(newInvoiceNumber(now, () => 0.99999999)).toBe('СЧ-202701-9999');
    process.env.TZ = 'America/New_York';
    expect(newInvoiceNumber(now, () => 0.5)).toBe('СЧ-202612-5000');
  });
});
