// How links and images of agent Markdown are drawn. Agent text is untrusted
// (it can repeat what a web page told the agent), so drawing it must not make
// a request: an image is shown as a link to its address, which the user may
// choose to open, never loaded.

import { createContext, useContext, type ComponentProps } from "react";
import type { Components, ExtraProps } from "react-markdown";

// Inside a link an image is that link's text: links do not nest.
const InLink = createContext(false);

function MessageLink({ node: _node, children, ...props }: ComponentProps<"a"> & ExtraProps) {
  return (
    <a {...props}>
      <InLink.Provider value={true}>{children}</InLink.Provider>
    </a>
  );
}

function MessageImage({ src, alt, title }: ComponentProps<"img"> & ExtraProps) {
  const inLink = useContext(InLink);
  const address = typeof src === "string" ? src : "";
  const label = alt !== undefined && alt !== "" ? alt : address;
  if (label === "") return null;
  if (inLink || address === "") return <span className="md-image">{label}</span>;
  return (
    <a className="md-image" href={address} title={title ?? address}>
      {label}
    </a>
  );
}

export const markdownComponents: Components = { a: MessageLink, img: MessageImage };
