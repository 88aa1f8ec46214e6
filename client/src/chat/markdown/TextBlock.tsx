const textStyle = { whiteSpace: "pre-wrap" } as const;

/** A block of agent Markdown too costly to draw as such, drawn as its text with line breaks and runs of blanks kept. */
export function TextBlock({ text }: { text: string }) {
  return <div style={textStyle}>{text}</div>;
}
