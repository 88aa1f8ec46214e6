export function App() {
  return (
    <div style={{ display: "grid", placeItems: "center", height: "100%" }}>
      <div className="mrv-card" style={{ width: 360, textAlign: "center" }}>
        <div className="mrv-brand-title">MORVANE</div>
        <div className="mrv-brand-subtitle">Загрузка…</div>
      </div>
    </div>
  );
}
