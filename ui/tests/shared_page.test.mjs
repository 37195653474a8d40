// The shared page script and style: the page object with its polling, the
// bridge wrapper, the element and time helpers, the timeline, the two controls,
// the menus, and the policy the pages run under.

import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { pagesUnderTest, waitForCall, fence, CommandError } from "./harness.mjs";
import { activeState, manualState } from "./states.mjs";

const withOpenPage = pagesUnderTest();

function withPage(pageName, state, body, setUp) {
  return withOpenPage(pageName, state, body, setUp);
}

describe("helpers", () => {
  test("time texts and minutes convert both ways", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const result = await page.evaluate(() => ({
        times: [0, 59, 60, 450, 1439].map((m) => minutesToTime(m)),
        minutes: ["00:00", "07:30", "23:59", "", "7", "ab:cd"].map((t) => timeToMinutes(t)),
      }));
      assert.deepEqual(result.times, ["00:00", "00:59", "01:00", "07:30", "23:59"]);
      assert.deepEqual(result.minutes, [0, 450, 1439, null, null, null]);
    });
  });

  test("kelvinColor gives the on-screen colour of white", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const cases = [
        [1500, "rgb(255,108,0)"],
        [2700, "rgb(255,167,87)"],
        [4000, "rgb(255,206,166)"],
        [6500, "rgb(255,254,250)"],
        [10000, "rgb(202,218,255)"],
      ];
      for (const [kelvin, expected] of cases) {
        assert.equal(await page.evaluate((k) => kelvinColor(k), kelvin), expected, kelvin + " K");
      }
    });
  });

  test("el sets attributes, listeners and children by their rules", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const result = await page.evaluate(() => {
        let clicks = 0;
        const node = el("div", {
          "data-zero": 0, "data-true": true, "data-false": false, "data-null": null,
          "data-text": "x", onclick: () => { clicks += 1; }, onmouseover: "alert(1)",
        }, "a", ["b", el("i", null, "c")], null, false, undefined, 5);
        node.click();
        return {
          attrs: node.getAttributeNames().sort(),
          zero: node.getAttribute("data-zero"),
          empty: node.getAttribute("data-true"),
          html: node.innerHTML,
          clicks,
        };
      });
      assert.deepEqual(result.attrs, ["data-text", "data-true", "data-zero"]);
      assert.equal(result.zero, "0");
      assert.equal(result.empty, "");
      assert.equal(result.html, "ab<i>c</i>5");
      assert.equal(result.clicks, 1);
    });
  });

  test("$ and $$ search under a root", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const result = await page.evaluate(() => {
        const box = el("div", null, el("b", { class: "x" }), el("b", { class: "x" }));
        return { one: $(".x", box) !== null, all: $$(".x", box).length, none: $(".nothing") };
      });
      assert.deepEqual(result, { one: true, all: 2, none: null });
    });
  });
});

describe("timeline", () => {
  const geometry = (page, state) => page.evaluate((s) => {
    const block = timeline(s);
    const image = block.querySelector("svg");
    const rects = [...image.querySelectorAll("rect")].map((r) => ({
      x: Number(r.getAttribute("x")), width: Number(r.getAttribute("width")),
      fill: r.getAttribute("fill"), opacity: r.getAttribute("opacity"),
    }));
    const arc = image.querySelector("path");
    return {
      className: block.className,
      viewBox: image.getAttribute("viewBox"),
      role: image.getAttribute("role"),
      label: image.getAttribute("aria-label"),
      rects,
      arc: arc.getAttribute("d"),
      arcOpacity: arc.getAttribute("opacity"),
      markerX: Number(image.querySelector("line").getAttribute("x1")),
      dotX: Number(image.querySelector("circle").getAttribute("cx")),
      hours: [...block.querySelectorAll(".hours span")].map((s) => s.textContent),
    };
  }, state);

  test("segments become coloured rectangles across the width", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const g = await geometry(page, {
        segments: [{ start: 0, kelvin: 1500 }, { start: 0.25, kelvin: 6500 }, { start: 0.75, kelvin: 4000 }],
        sunrise: 0.25, sunset: 0.75, nowFraction: 0.5,
      });
      assert.equal(g.className, "timeline");
      assert.equal(g.viewBox, "0 0 324 74");
      assert.equal(g.role, "img");
      assert.equal(g.label, "Today's schedule");
      assert.deepEqual(g.rects, [
        { x: 0, width: 81.5, fill: "rgb(255,108,0)", opacity: "0.85" },
        { x: 81, width: 162.5, fill: "rgb(255,254,250)", opacity: "0.85" },
        { x: 243, width: 81.5, fill: "rgb(255,206,166)", opacity: "0.85" },
      ]);
      assert.equal(g.arc, "M0 54 L81 54 Q162 -26 243 54 L324 54");
      assert.equal(g.arcOpacity, "0.9");
      assert.equal(g.markerX, 162);
      assert.deepEqual(g.hours, ["00", "06", "12", "18", "24"]);
    });
  });

  test("without segments or sun times it shows a pale bar and a faint default arc", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      for (const state of [{ segments: [], sunrise: null, sunset: null, nowFraction: 0 }, {}]) {
        const g = await geometry(page, state);
        assert.deepEqual(g.rects, [{ x: 0, width: 324, fill: "rgba(255,255,255,0.15)", opacity: null }]);
        assert.equal(g.arcOpacity, "0.35");
        const rise = 0.27 * 324;
        const set = 0.73 * 324;
        assert.equal(g.arc, `M0 54 L${rise} 54 Q${((0.27 + 0.73) / 2) * 324} -26 ${set} 54 L324 54`);
        assert.equal(g.markerX, 0);
      }
    });
  });

  test("the now marker runs from the left edge to the right edge", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      for (const [fraction, x] of [[0, 0], [1, 324], [0.5, 162]]) {
        const g = await geometry(page, { nowFraction: fraction });
        assert.equal(g.markerX, x);
        assert.equal(g.dotX, x);
      }
    });
  });
});

describe("controls", () => {
  test("a slider paints its fill and reports moves and the release", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const result = await page.evaluate(() => {
        const seen = [];
        const block = slider({
          title: "Level", value: 25, min: 0, max: 100, step: 1, text: "25", left: "Low",
          onInput: (v) => seen.push(["input", v]), onChange: (v) => seen.push(["change", v]),
        });
        document.body.append(block);
        const input = block.querySelector("input");
        const before = input.style.getPropertyValue("--fill");
        input.value = "75";
        input.dispatchEvent(new Event("input"));
        input.dispatchEvent(new Event("change"));
        const out = {
          className: block.className,
          head: [...block.querySelectorAll(".head span")].map((s) => s.textContent),
          ends: [...block.querySelectorAll(".ends span")].map((s) => s.textContent),
          label: input.getAttribute("aria-label"),
          before,
          after: input.style.getPropertyValue("--fill"),
          seen,
        };
        block.remove();
        const bare = slider({ title: "Bare", value: 0, min: 0, max: 0, step: 1 });
        out.bareEnds = bare.querySelector(".ends");
        out.bareFill = bare.querySelector("input").style.getPropertyValue("--fill");
        return out;
      });
      assert.equal(result.className, "slider");
      assert.deepEqual(result.head, ["Level", "25"]);
      assert.deepEqual(result.ends, ["Low", ""]);
      assert.equal(result.label, "Level");
      assert.equal(result.before, "25%");
      assert.equal(result.after, "75%");
      assert.deepEqual(result.seen, [["input", 75], ["change", 75]]);
      assert.equal(result.bareEnds, null);
      assert.equal(result.bareFill, "0%");
    });
  });

  test("a segmented choice marks the current value and picks by value", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const result = await page.evaluate(() => {
        const picked = [];
        const group = segmented([["a", "A"], ["b", "B"]], "b", (v) => picked.push(v), "Letters");
        group.querySelectorAll("button")[0].click();
        return {
          className: group.className,
          role: group.getAttribute("role"),
          label: group.getAttribute("aria-label"),
          buttons: [...group.querySelectorAll("button")].map((b) => [b.type, b.textContent, b.getAttribute("aria-pressed")]),
          picked,
        };
      });
      assert.deepEqual(result, {
        className: "seg", role: "group", label: "Letters",
        buttons: [["button", "A", "false"], ["button", "B", "true"]],
        picked: ["a"],
      });
    });
  });

  test("a click inside an open menu keeps it open, a click elsewhere closes every menu", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      await page.evaluate(() => {
        const make = (id) => menu(el("summary", { id: id + "-summary" }, id), [{ text: id + " item", onPick() {} }]);
        document.body.append(el("div", { id: "menus", class: "row" }, make("one"), make("two")), el("p", { id: "elsewhere" }, "x"));
        document.querySelector("#menus details:last-child").classList.add("right");
      });
      const openState = () => page.evaluate(() => [...document.querySelectorAll("#menus details")].map((d) => d.open));
      await page.click("#one-summary");
      assert.deepEqual(await openState(), [true, false]);
      await page.click("#menus details:first-child .items", { position: { x: 2, y: 2 } });
      assert.deepEqual(await openState(), [true, false]);
      await page.click("#two-summary");
      assert.deepEqual(await openState(), [false, true]);
      await page.click("#elsewhere");
      assert.deepEqual(await openState(), [false, false]);
    });
  });
});

describe("page object", () => {
  test("polls once a second while visible, not while hidden, and at once on becoming visible", async () => {
    await withPage("panel.html", activeState(), async ({ page, program }) => {
      await waitForCall(program, (c) => c.command === "get_state");
      const polls = () => program.of("get_state").length;
      assert.equal(polls(), 1, "one refresh at start");
      await page.clock.runFor(1000);
      await waitForCall(program, () => polls() === 2);
      await page.clock.runFor(3000);
      await waitForCall(program, () => polls() === 5);

      await page.evaluate(() => window.__setHidden(true));
      await page.clock.runFor(5000);
      await fence(page);
      assert.equal(polls(), 5, "no polls while hidden");

      await page.evaluate(() => window.__setHidden(false));
      await waitForCall(program, () => polls() === 6);
      await page.clock.runFor(1000);
      await waitForCall(program, () => polls() === 7);
    });
  });

  test("every reply replaces the state and is rendered", async () => {
    await withPage("panel.html", activeState(), async ({ page, program }) => {
      await page.waitForSelector("text=Daylight");
      program.state = manualState();
      await page.clock.runFor(1000);
      await page.waitForSelector("text=Manual controls");
      assert.equal(await page.evaluate(() => Tawnlit.state.phase), "Manual");
    });
  });

  test("a failed action is logged and the last state stays on screen", async () => {
    await withPage("panel.html", activeState(), async ({ page, problems }) => {
      await page.waitForSelector("text=Daylight");
      const resolved = await page.evaluate(() => Tawnlit.act("nonsense", 1).then(() => "resolved"));
      assert.equal(resolved, "resolved");
      assert.equal(problems.length, 1);
      assert.match(problems[0], /^console: Action nonsense failed: Unknown action nonsense/);
      assert.equal(await page.evaluate(() => Tawnlit.state.phase), "Daylight");
      problems.length = 0;
    }, (program) => {
      program.handlers.act = (args) => {
        throw new CommandError("Unknown action " + args.action);
      };
    });
  });

  test("act sends the action with its value, or without a value when none is given", async () => {
    await withPage("panel.html", activeState(), async ({ page, program }) => {
      await page.evaluate(() => Promise.all([Tawnlit.act("restore"), Tawnlit.act("kelvin", 0), Tawnlit.act("pause", {})]));
      assert.deepEqual(program.actions(), [
        { action: "restore" },
        { action: "kelvin", value: 0 },
        { action: "pause", value: {} },
      ]);
    });
  });

  test("a failed poll keeps the state it had", async () => {
    let fail = false;
    await withPage("panel.html", activeState(), async ({ page, program }) => {
      await page.waitForSelector("text=Daylight");
      fail = true;
      await page.clock.runFor(1000);
      await waitForCall(program, () => program.of("get_state").length === 2);
      assert.equal(await page.evaluate(() => Tawnlit.state.phase), "Daylight");
    }, (program) => {
      program.handlers.get_state = () => {
        if (fail) throw new CommandError("engine lock failed");
        return program.state;
      };
    });
  });

  test("invoke rejects with the error text, also without a bridge", async () => {
    await withPage("panel.html", activeState(), async ({ page }) => {
      const result = await page.evaluate(async () => {
        const failed = await invoke("act", { action: "x" }).then(() => "resolved", (e) => e);
        const bridge = window.__TAWNLIT__;
        Object.defineProperty(window, "__TAWNLIT__", { value: undefined, configurable: true });
        const missing = await invoke("get_state", {}).then(() => "resolved", (e) => e);
        Object.defineProperty(window, "__TAWNLIT__", { value: bridge, configurable: true });
        return { failed, missing };
      });
      assert.deepEqual(result, { failed: "Unknown action x", missing: "The command bridge is not available." });
    }, (program) => {
      program.handlers.act = (args) => {
        throw new CommandError("Unknown action " + args.action);
      };
    });
  });
});

describe("content security policy", () => {
  for (const pageName of ["panel.html", "settings.html"]) {
    test(pageName + " runs without a violation, and the policy refuses inline code", async () => {
      await withPage(pageName, activeState(), async ({ page, problems, violations, faults }) => {
        await page.waitForFunction(() => Tawnlit.state !== null);
        await page.evaluate(() => document.fonts.ready);
        assert.deepEqual(await faults(), []);
        // The rig itself must notice a violation, or the check above proves nothing.
        await page.evaluate(() => {
          const script = document.createElement("script");
          script.textContent = "window.__inline = true";
          document.body.append(script);
          document.body.setAttribute("style", "color: red");
        });
        await page.waitForFunction(() => window.__violations.length >= 2);
        assert.equal(await page.evaluate(() => window.__inline), undefined);
        const seen = await violations();
        assert.ok(seen.some((v) => v.startsWith("script-src")), seen.join("; "));
        assert.ok(seen.some((v) => v.startsWith("style-src")), seen.join("; "));
        problems.length = 0;
        await page.evaluate(() => { window.__violations.length = 0; });
      });
    });
  }
});
