import { Fragment, useEffect, useRef, useState } from "react";
import type { WorkspaceTab } from "../envContext";
import { DEFAULT_BASE_URL, type Theme } from "../settings";

export const ABOUT_TEXT = [
  "MORVANE Desktop",
  "Платформа из трёх режимов: чат, VPS и локальный агент Windows. Используются единый backend, единый JWT и общий client_context.",
  "В чате включите режим «Этот ПК», чтобы модель знала про локальную среду.",
].join("\n\n");

type MenuId = "file" | "edit" | "view" | "help";

type MenuEntry = { label: string; action: () => void } | "separator";

export interface MenuBarProps {
  tab: WorkspaceTab;
  setTab: (tab: WorkspaceTab) => void;
  theme: Theme;
  setTheme: (theme: Theme) => void;
  onNewChat: () => void;
  onLogout: () => void;
}

export function MenuBar({ tab, setTab, theme, setTheme, onNewChat, onLogout }: MenuBarProps) {
  const [open, setOpen] = useState<MenuId | null>(null);
  const bar = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (bar.current !== null && event.target instanceof Node && bar.current.contains(event.target)) return;
      setOpen(null);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

  const marked = (label: string, on: boolean) => (on ? "● " + label : label);
  const menus: { id: MenuId; title: string; entries: MenuEntry[] }[] = [
    {
      id: "file",
      title: "Файл",
      entries: [
        { label: "Новый чат", action: onNewChat },
        { label: "Вкладка «Чат»", action: () => setTab("chat") },
        { label: "Вкладка «VPS»", action: () => setTab("vps") },
        { label: "Вкладка «Локальный агент»", action: () => setTab("pc") },
        "separator",
        { label: "Выйти из аккаунта", action: onLogout },
      ],
    },
    {
      id: "edit",
      title: "Редактировать",
      entries: [
        { label: "Перейти к полю сообщения (чат)", action: () => setTab("chat") },
        { label: "Открыть рабочую папку (локальный агент)", action: () => setTab("pc") },
      ],
    },
    {
      id: "view",
      title: "Вид",
      entries: [
        { label: marked("Чат", tab === "chat"), action: () => setTab("chat") },
        { label: marked("VPS", tab === "vps"), action: () => setTab("vps") },
        { label: marked("Локальный агент", tab === "pc"), action: () => setTab("pc") },
        "separator",
        {
          label: theme === "light" ? "Тёмная тема" : "Светлая тема",
          action: () => setTheme(theme === "light" ? "dark" : "light"),
        },
      ],
    },
    {
      id: "help",
      title: "Помощь",
      entries: [
        { label: "Документация MORVANE (сайт)", action: () => window.open(DEFAULT_BASE_URL, "_blank") },
        { label: "О программе", action: () => window.alert(ABOUT_TEXT) },
      ],
    },
  ];

  return (
    <div className="mrv-menubar" ref={bar}>
      {menus.map((menu) => (
        <div key={menu.id} className="mrv-menu-wrap">
          <button
            type="button"
            className={open === menu.id ? "mrv-menu-title open" : "mrv-menu-title"}
            onClick={() => setOpen((current) => (current === menu.id ? null : menu.id))}
          >
            {menu.title}
          </button>
          {open === menu.id && (
            <div className="mrv-menu-dropdown">
              {menu.entries.map((entry, i) => (
                <Fragment key={i}>
                  {entry === "separator" ? (
                    <div className="mrv-menu-sep" />
                  ) : (
                    <button
                      type="button"
                      className="mrv-menu-item"
                      onClick={() => {
                        entry.action();
                        setOpen(null);
                      }}
                    >
                      {entry.label}
                    </button>
                  )}
                </Fragment>
              ))}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
