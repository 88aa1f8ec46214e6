import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_DIR = path.resolve(here, "../..");
export const CLIENT_DIR = path.join(REPO_DIR, "client");
export const DIST_DIR = path.join(CLIENT_DIR, "dist");
export const OUTPUT_DIR = path.join(here, ".output");
export const PROBE_DIR = path.join(OUTPUT_DIR, "probe");
