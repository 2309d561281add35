/**
 * A line of amounts joined by " · " (a summary or a column's sums) that may wrap only between its
 * parts: "1 350 USD" never breaks into "1 350" and "USD" on two lines.
 */
export function MoneyLine({ text }: { text: string }) {
  const parts = text.split(' · ');
  return (
    <>
      {parts.map((part, index) => (
        <span key={index}>
          {index > 0 ? ' · ' : null}
          <span className="whitespace-nowrap">{part}</span>
        </span>
      ))}
    </>
  );
}
