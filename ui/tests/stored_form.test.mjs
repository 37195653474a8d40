// The pages' files as they are stored: line ends, the pages' first line and
// last bytes, no byte-order mark, and no inline script or style anywhere.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { uiDir } from "./harness.mjs";

const PAGES = ["settings.html", "panel.html"];
const TEXTS = ["settings.js", "settings.css", "panel.js", "panel.css", "app.js", "app.css"];

const read = (name) => readFile(path.join(uiDir, name));

for (const name of PAGES) {
  test(name + " has LF line ends, the document head on its first line, and no line end at the end", async () => {
    const bytes = await read(name);
    const text = bytes.toString("utf8");
    assert.notDeepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], "no byte-order mark");
    assert.ok(!text.includes("\r"), "no CR");
    assert.equal(text.split("\n")[0], '<!DOCTYPE html><html lang="en"><head>');
    assert.ok(text.endsWith("</body></html>"), "ends with the closing tags and no line end");
    assert.ok(!/<script(?![^>]*\ssrc=)[^>]*>/i.test(text), "no inline script");
    assert.ok(!/<style[\s>]/i.test(text), "no style element");
    assert.ok(!/\sstyle\s*=/i.test(text), "no inline style attribute");
    assert.ok(!/\son[a-z]+\s*=/i.test(text), "no inline event handler");
  });
}

for (const name of TEXTS) {
  test(name + " has CR LF after every line, the last included, and no byte-order mark", async () => {
    const bytes = await read(name);
    const text = bytes.toString("utf8");
    assert.notDeepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], "no byte-order mark");
    assert.ok(text.endsWith("\r\n"), "ends with CR LF");
    assert.ok(!/[^\r]\n/.test(text) && !text.startsWith("\n"), "no LF without CR");
    assert.ok(!/\r(?!\n)/.test(text), "no CR without LF");
  });
}

test("the scripts set no style attribute and write no markup as text", async () => {
  for (const name of ["settings.js", "panel.js", "app.js"]) {
    const text = (await read(name)).toString("utf8");
    assert.ok(!/setAttribute\(\s*["']style["']/.test(text), name + " sets a style attribute");
    assert.ok(!/\.(innerHTML|outerHTML)\s*=|insertAdjacentHTML|document\.write/.test(text), name + " writes markup");
  }
});
