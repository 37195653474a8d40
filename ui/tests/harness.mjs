// Test rig for the pages: serves ui/ from a local HTTP server with the same
// Content-Security-Policy the program sends, opens a page in headless
// Chromium with a fake command bridge, and records every command the page
// invokes and every policy violation or console error it causes.

import { createServer } from "node:http";
import { createHash } from "node:crypto";
import { readFile, access } from "node:fs/promises";
import { constants } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { before, after } from "node:test";
import { chromium } from "playwright-core";

export const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

const MEDIA_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
};

const POLICY_DIRECTIVES = [
  ["default-src", "'self'"],
  ["style-src", "'self'"],
  ["font-src", "'self'"],
  ["img-src", "'self' data:"],
  ["connect-src", "ipc: tawnlit://ipc"],
];

export const SCRIPTS = ["settings.js", "app.js", "panel.js"];

// How long one wait for the page or the browser may take before the test
// fails. A page answers within milliseconds; the margin is for a machine whose
// few cores are busy with other tests, and a page that never answers still
// fails, after this long.
const WAIT_MS = 30000;
const LAUNCH_MS = 120000;

// The hash source of a script: over its text with CR LF turned into LF.
export function scriptHash(text) {
  const digest = createHash("sha256").update(text.replace(/\r\n/g, "\n"), "utf8").digest("base64");
  return "'sha256-" + digest + "'";
}

export async function contentSecurityPolicy() {
  const hashes = [];
  for (const script of SCRIPTS) {
    hashes.push(scriptHash(await readFile(path.join(uiDir, script), "utf8")));
  }
  return POLICY_DIRECTIVES.map(([name, sources]) => name + " " + sources)
    .concat(["script-src 'self' " + hashes.join(" ")])
    .join("; ");
}

export async function startServer() {
  const policy = await contentSecurityPolicy();
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/favicon.ico") {
      // Asked for by the browser on its own; no page names it.
      response.writeHead(204).end();
      return;
    }
    const relative = path.normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, "");
    const file = path.join(uiDir, relative);
    if (relative.startsWith("..") || relative.startsWith("tests") || !file.startsWith(uiDir + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = MEDIA_TYPES[path.extname(file)] ?? "application/octet-stream";
      const headers = { "Content-Type": type, "Cache-Control": "no-store" };
      if (type.startsWith("text/html")) headers["Content-Security-Policy"] = policy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: "http://127.0.0.1:" + port,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

async function findChromium() {
  if (process.env.TAWNLIT_CHROMIUM) return process.env.TAWNLIT_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    const candidate = path.join(dir || ".", "chromium");
    try {
      await access(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error("chromium was not found on PATH; set TAWNLIT_CHROMIUM");
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: await findChromium(), headless: true, timeout: LAUNCH_MS });
}

// A failure reply of the fake program: the bridge rejects with this text.
export class CommandError extends Error {}

// The program behind the fake bridge: answers from a scripted state object and
// records every invocation in order.
export class FakeProgram {
  constructor(state) {
    this.state = state;
    this.calls = [];
    this.handlers = {};
  }

  async handle(command, args) {
    this.calls.push({ command, args });
    const handler = this.handlers[command];
    if (handler) return handler(args, this);
    switch (command) {
      case "get_state":
      case "act":
      case "check_update":
        return this.state;
      case "search_cities":
        return [];
      default:
        return null;
    }
  }

  of(command) {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  actions() {
    return this.of("act");
  }

  clear() {
    this.calls.length = 0;
  }
}

const INIT_SCRIPT = `(() => {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__violations.push(event.violatedDirective + " " + event.blockedURI);
  });
  let hidden = false;
  Object.defineProperty(Document.prototype, "hidden", { configurable: true, get: () => hidden });
  Object.defineProperty(Document.prototype, "visibilityState", {
    configurable: true, get: () => (hidden ? "hidden" : "visible"),
  });
  window.__setHidden = (value) => {
    hidden = value;
    document.dispatchEvent(new Event("visibilitychange"));
  };
  window.__TAWNLIT__ = Object.freeze({
    invoke(command, args) {
      return window.__tawnlitTestBridge(command, JSON.parse(JSON.stringify(args === undefined ? null : args)))
        .then((reply) => (reply.ok ? reply.value : Promise.reject(reply.error)));
    },
  });
})();`;

const VIEWPORTS = {
  "panel.html": { width: 360, height: 620 },
  "settings.html": { width: 920, height: 700 },
};

export const START_TIME = Date.UTC(2026, 5, 10, 12, 0, 0);

// Opens a page with the fake bridge. Timers are frozen: polls run only when a
// test advances the page's clock.
export async function openPage(browser, server, pageName, state, setUp = () => {}) {
  const context = await browser.newContext({ viewport: VIEWPORTS[pageName] });
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  const program = new FakeProgram(state);
  setUp(program);
  const problems = [];
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    const where = message.location().url;
    problems.push("console: " + message.text() + (where ? " (" + where + ")" : ""));
  });
  page.on("pageerror", (error) => problems.push("page error: " + error.message));
  await page.exposeBinding("__tawnlitTestBridge", async (_source, command, args) => {
    try {
      return { ok: true, value: await program.handle(command, args) };
    } catch (error) {
      return { ok: false, error: error instanceof CommandError ? error.message : String(error) };
    }
  });
  await page.addInitScript(INIT_SCRIPT);
  await page.clock.install({ time: START_TIME });
  await page.clock.pauseAt(START_TIME + 10);
  await page.goto(server.origin + "/" + pageName);
  await page.waitForFunction(() => document.readyState === "complete");
  const violations = () => page.evaluate(() => window.__violations.slice());
  return {
    page,
    program,
    problems,
    violations,
    // Everything that went wrong in the page: policy violations, console errors, uncaught errors.
    faults: async () => problems.concat((await violations()).map((v) => "policy: " + v)),
    close: () => context.close(),
  };
}

// Waits until the program has seen a call that satisfies the predicate.
export async function waitForCall(program, predicate, timeout = WAIT_MS) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = program.calls.find(predicate);
    if (found) return found;
    if (Date.now() > deadline) {
      throw new Error("no matching command in " + JSON.stringify(program.calls));
    }
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// Returns once every command that the page sent before it has reached the
// program: bridge calls arrive in the order the page made them.
export async function fence(page) {
  await page.evaluate(() => window.__tawnlitTestBridge("fence", null));
}

// Runs a test body on a freshly opened page and then checks that nothing went
// wrong in it; a test that provokes an error on purpose empties `problems`.
export async function withPage(browser, server, pageName, state, body, setUp) {
  const opened = await openPage(browser, server, pageName, state, setUp);
  try {
    await body(opened);
    await fence(opened.page);
    assert.deepEqual(await opened.faults(), [], "the page reported no error or policy violation");
  } finally {
    await opened.close();
  }
}

// Gives the calling test file one local server and one browser for all its
// tests, and returns withPage bound to them.
export function pagesUnderTest() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return (pageName, state, body, setUp) => withPage(browser, server, pageName, state, body, setUp);
}
