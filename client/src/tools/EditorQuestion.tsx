// A question the file editor asks before it could lose work: a small card over the editor with one
// button per answer, the first drawn as the main one.

export interface EditorAnswer {
  label: string;
  choose: () => void;
}

export function EditorQuestion({ text, answers }: { text: string; answers: EditorAnswer[] }) {
  return (
    <div className="mrv-card" role="alertdialog" aria-label={text} style={{ margin: "8px 0", padding: 14 }}>
      <div style={{ fontSize: 13, marginBottom: 10 }}>{text}</div>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 8, justifyContent: "flex-end" }}>
        {answers.map((answer, i) => (
          <button
            key={answer.label}
            type="button"
            className={i === 0 ? "mrv-btn" : "mrv-btn mrv-btn-ghost"}
            onClick={answer.choose}
          >
            {answer.label}
          </button>
        ))}
      </div>
    </div>
  );
}
