// The quick-controls panel: what it shows for each kind of state, what each
// control sends, when it holds rendering back, and the height it reports.

import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { pagesUnderTest, waitForCall, fence, CommandError } from "./harness.mjs";
import {
  activeState, pausedState, manualState, heldPresetState, applyErrorState,
  sunWithoutCityState, updateAvailableState, setupState, withPrefs,
} from "./states.mjs";

const withOpenPage = pagesUnderTest();

function withPanel(state, body, setUp) {
  return withOpenPage("panel.html", state, async (opened) => {
    await opened.page.waitForSelector("#panel .head");
    await body(opened);
  }, setUp);
}

// A summary of what the panel shows.
function facts(page) {
  return page.evaluate(() => {
    const main = document.querySelector("#panel");
    const text = (sel) => main.querySelector(sel)?.textContent ?? null;
    const sliders = [...main.querySelectorAll(".slider")].map((s) => {
      const input = s.querySelector("input");
      return {
        title: s.querySelector(".head span").textContent,
        text: s.querySelector(".head span:last-child").textContent,
        min: Number(input.min), max: Number(input.max), step: Number(input.step),
        value: Number(input.value), disabled: input.disabled,
      };
    });
    const menuItems = (details) => [...details.querySelectorAll(".items > *")].map((item) =>
      item.classList.contains("separator") ? "---" : item.textContent + (item.disabled ? " (disabled)" : ""));
    const menus = {};
    for (const details of main.querySelectorAll("details.menu")) {
      menus[details.querySelector("summary").textContent] = menuItems(details);
    }
    const icon = main.querySelector(".head svg");
    const circle = icon.querySelector("circle");
    return {
      title: text(".head .title"),
      caption: text(".head .caption"),
      target: text(".head .target"),
      status: text(".status"),
      icon: circle
        ? { shape: "sun", fill: circle.getAttribute("fill"), stroke: circle.getAttribute("stroke"), rays: icon.querySelectorAll("line").length }
        : { shape: "moon", fill: icon.querySelector("path").getAttribute("fill") },
      groups: [...main.querySelectorAll(".seg")].map((g) => [
        g.getAttribute("aria-label"),
        [...g.querySelectorAll("button")].map((b) => b.textContent + (b.getAttribute("aria-pressed") === "true" ? "*" : "")).join("|"),
      ]),
      sliders,
      menus,
      adjustment: text(".adjusted"),
      buttons: [...main.querySelectorAll(":scope > button, .row > button, .footer > button")].map((b) => b.textContent),
      notices: [...main.querySelectorAll(".notice")].map((n) => n.textContent),
      update: text(".update"),
      restoreTitle: [...main.querySelectorAll("button")].find((b) => b.textContent === "Restore normal colors")?.title,
    };
  });
}

describe("rendering", () => {
  test("an active schedule shows every everyday control", async () => {
    await withPanel(activeState(), async ({ page }) => {
      const f = await facts(page);
      assert.equal(f.title, "Daylight");
      assert.equal(f.caption, "Comfort · Clock schedule");
      assert.equal(f.target, "6500 K");
      assert.equal(f.status, "Warming at 17:00.");
      assert.deepEqual(f.icon, { shape: "sun", fill: "#f2a65a", stroke: "#f2a65a", rays: 8 });
      assert.deepEqual(f.groups, [["Mode", "Manual|Schedule*|Sun"], ["Profile", "Comfort*|Strict"]]);
      assert.deepEqual(f.sliders, [
        { title: "Intensity", text: "Preset", min: 0, max: 1, step: 0.01, value: 0.5, disabled: false },
        { title: "Warmth", text: "6500 K", min: 0, max: 5000, step: 50, value: 0, disabled: false },
        { title: "Software brightness", text: "100%", min: 0.2, max: 1, step: 0.01, value: 1, disabled: false },
      ]);
      assert.deepEqual(f.menus, {
        "Presets ▾": [
          "Daylight · 6500 K · 100%", "Coding · 5000 K · 95%", "Reading · 4500 K · 90%",
          "Evening · 3000 K · 80%", "Bedtime · 2000 K · 60%", "Late film · Red · 70%",
        ],
        "Pause ▾": ["15 minutes", "1 hour", "For a film · 2.5 hours", "Until next phase", "Until I activate"],
        "⋯": ["Color style: Warm", "Color style: Red dominant", "Color style: Red only", "---", "Check for updates", "Quit Tawnlit"],
      });
      assert.equal(f.adjustment, null);
      assert.deepEqual(f.buttons, ["Restore normal colors", "Settings…"]);
      assert.equal(f.restoreTitle, "Ctrl+Alt+Shift+R");
      assert.deepEqual(f.notices, []);
      assert.equal(f.update, null);
      assert.equal(await page.getAttribute("#panel", "aria-live"), "polite");
    });
  });

  test("paused: a hollow faint sun, no target label, Activate, and every colour control disabled", async () => {
    await withPanel(pausedState(), async ({ page }) => {
      const f = await facts(page);
      assert.equal(f.title, "Paused");
      assert.deepEqual(f.icon, { shape: "sun", fill: "none", stroke: "#8d847a", rays: 8 });
      assert.equal(f.target, null);
      assert.ok(f.sliders.every((s) => s.disabled), JSON.stringify(f.sliders));
      assert.ok(f.menus["Presets ▾"].every((item) => item.endsWith("(disabled)")));
      assert.deepEqual(f.menus["⋯"], [
        "Color style: Warm (disabled)", "Color style: Red dominant (disabled)", "Color style: Red only (disabled)",
        "---", "Check for updates", "Quit Tawnlit",
      ]);
      assert.equal(f.menus["Pause ▾"], undefined);
      assert.deepEqual(f.buttons, ["Activate", "Restore normal colors", "Settings…"]);
    });
  });

  const cases = [
    {
      name: "before setup is completed the pause menu gives way to Finish setup",
      state: setupState(),
      check: (f) => {
        assert.deepEqual(f.buttons, ["Finish setup", "Restore normal colors", "Settings…"]);
        assert.equal(f.status, "Finish setup to choose how your screen follows the day.");
      },
    },
    {
      name: "manual mode has no profile, no intensity and no pause until the next phase",
      state: manualState(),
      check: (f) => {
        assert.equal(f.caption, "Manual controls");
        assert.deepEqual(f.groups, [["Mode", "Manual*|Schedule|Sun"]]);
        assert.deepEqual(f.sliders.map((s) => s.title), ["Warmth", "Software brightness"]);
        assert.deepEqual(f.menus["Pause ▾"], ["15 minutes", "1 hour", "For a film · 2.5 hours", "Until I activate"]);
        assert.equal(f.sliders[0].value, 2500);
        assert.equal(f.sliders[1].text, "80%");
      },
    },
    {
      name: "a held preset shows the adjustment line with its way back",
      state: heldPresetState(),
      check: (f) => {
        assert.equal(f.title, "Preset held");
        assert.equal(f.adjustment, "✎ Held until you return to scheduleReturn to schedule");
        assert.equal(f.sliders[0].text, "Adjusted");
        assert.equal(f.target, "4500 K");
      },
    },
    {
      name: "an apply error is the status line while the colours are off",
      state: applyErrorState(),
      check: (f) => {
        assert.equal(f.status, "Windows refused to change the colors of: DELL U2720Q.");
        assert.equal(f.target, null);
        assert.deepEqual(f.buttons, ["Activate", "Restore normal colors", "Settings…"]);
      },
    },
    {
      name: "sun mode without a city offers to choose one",
      state: sunWithoutCityState(),
      check: (f) => {
        assert.equal(f.caption, "Comfort · Follow the Sun");
        assert.deepEqual(f.buttons, ["Choose a city…", "Activate", "Restore normal colors", "Settings…"]);
      },
    },
    {
      name: "an update on offer shows its link",
      state: updateAvailableState(),
      check: (f) => assert.equal(f.update, "Tawnlit 1.2.0 is available · Update"),
    },
    {
      name: "wind-down and bedtime show the moon",
      state: { ...activeState(), phase: "Wind-down", phaseId: 5 },
      check: (f) => assert.deepEqual(f.icon, { shape: "moon", fill: "#f2a65a" }),
    },
    {
      name: "bedtime while paused shows the hollow sun",
      state: { ...pausedState(), phaseId: 6 },
      check: (f) => assert.deepEqual(f.icon, { shape: "sun", fill: "none", stroke: "#8d847a", rays: 8 }),
    },
    {
      name: "a strict profile in sun mode",
      state: withPrefs(activeState(), { profile: "strict", mode: "sun" }),
      check: (f) => {
        assert.equal(f.caption, "Strict · Follow the Sun");
        assert.deepEqual(f.groups, [["Mode", "Manual|Schedule|Sun*"], ["Profile", "Comfort|Strict*"]]);
      },
    },
    {
      name: "a backend without dimming or red styles offers neither",
      state: {
        ...activeState(),
        capabilities: { method: "unsupported", perDisplay: false, dimming: false, redStyles: false, minKelvin: 6500, note: "No display could be adjusted." },
      },
      check: (f) => {
        assert.deepEqual(f.sliders.map((s) => s.title), ["Intensity", "Warmth"]);
        assert.equal(f.sliders[1].max, 0);
        assert.deepEqual(f.menus["⋯"], ["Check for updates", "Quit Tawnlit"]);
        assert.deepEqual(f.notices, ["No display could be adjusted."]);
      },
    },
    {
      name: "a gamma-ramp limit shortens the warmth range and a target beyond it sits at the end",
      state: {
        ...activeState(),
        capabilities: { ...activeState().capabilities, minKelvin: 2300 },
        target: { kelvin: 1500, brightness: 1, redNight: false, redOnly: false },
        targetLabel: "1500 K",
      },
      check: (f) => {
        assert.equal(f.sliders[1].max, 4200);
        assert.equal(f.sliders[1].value, 4200);
      },
    },
    {
      name: "the capability note and the banner are notices",
      state: {
        ...activeState(),
        capabilities: { ...activeState().capabilities, note: "Using gamma ramps because the Magnification API did not start in time." },
        banner: "Could not save local settings: disk full",
      },
      check: (f) => assert.deepEqual(f.notices, [
        "Using gamma ramps because the Magnification API did not start in time.",
        "Could not save local settings: disk full",
      ]),
    },
    {
      name: "before setup is completed the banner shows too",
      state: { ...setupState(), banner: "Your saved settings could not be read. preferences.json is not a regular file" },
      check: (f) => assert.deepEqual(f.notices, [
        "Your saved settings could not be read. preferences.json is not a regular file",
      ]),
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await withPanel(c.state, async ({ page }) => c.check(await facts(page)));
    });
  }

  test("a malformed state object never stops the page", async () => {
    const shapes = [
      { paused: "yes", prefs: null, presets: "none", capabilities: 5, target: [], segments: {} },
      { phase: 7, nextText: null, presets: [null, 3, { target: null }], updateVersion: 12 },
      { prefs: { mode: 3 }, capabilities: { minKelvin: "x", dimming: true }, target: { kelvin: null } },
    ];
    await withPanel(activeState(), async ({ page, program }) => {
      for (const shape of shapes) {
        program.state = shape;
        await page.evaluate(() => Tawnlit.refresh());
        await page.waitForSelector("#panel .head");
      }
      program.state = activeState();
      await page.evaluate(() => Tawnlit.refresh());
      await page.waitForSelector("text=Daylight");
    });
  });
});

describe("controls", () => {
  // Each control, how to use it, and what reaches the program.
  const controls = [
    ["mode choice", (p) => p.click('.seg[aria-label="Mode"] >> text=Manual'), "act", { action: "mode", value: "manual" }],
    ["profile choice", (p) => p.click('.seg[aria-label="Profile"] >> text=Strict'), "act", { action: "profile", value: "strict" }],
    ["preset item", async (p) => { await p.click("text=Presets ▾"); await p.click("text=Reading · 4500 K · 90%"); }, "act", { action: "preset", value: "reading" }],
    ["custom preset item", async (p) => { await p.click("text=Presets ▾"); await p.click("text=Late film · Red · 70%"); }, "act", { action: "preset", value: "mine" }],
    ["15 minute pause", async (p) => { await p.click("text=Pause ▾"); await p.click("text=15 minutes"); }, "act", { action: "pause", value: { minutes: 15 } }],
    ["one hour pause", async (p) => { await p.click("text=Pause ▾"); await p.click("text=1 hour"); }, "act", { action: "pause", value: { minutes: 60 } }],
    ["film pause", async (p) => { await p.click("text=Pause ▾"); await p.click("text=For a film · 2.5 hours"); }, "act", { action: "pause", value: { minutes: 150 } }],
    ["pause until next phase", async (p) => { await p.click("text=Pause ▾"); await p.click("text=Until next phase"); }, "act", { action: "pause", value: { nextPhase: true } }],
    ["pause until activated", async (p) => { await p.click("text=Pause ▾"); await p.click("text=Until I activate"); }, "act", { action: "pause", value: {} }],
    ["restore", (p) => p.click("text=Restore normal colors"), "act", { action: "restore" }],
    ["warm style", async (p) => { await p.click('[aria-label="More Tawnlit options"]'); await p.click("text=Color style: Warm"); }, "act", { action: "style", value: "warm" }],
    ["red style", async (p) => { await p.click('[aria-label="More Tawnlit options"]'); await p.click("text=Color style: Red dominant"); }, "act", { action: "style", value: "red" }],
    ["red only style", async (p) => { await p.click('[aria-label="More Tawnlit options"]'); await p.click("text=Color style: Red only"); }, "act", { action: "style", value: "redOnly" }],
    ["quit", async (p) => { await p.click('[aria-label="More Tawnlit options"]'); await p.click("text=Quit Tawnlit"); }, "window", { name: "quit" }],
    ["check for updates", async (p) => { await p.click('[aria-label="More Tawnlit options"]'); await p.click("text=Check for updates"); }, "check_update", {}],
    ["settings", (p) => p.click("text=Settings…"), "window", { name: "settings" }],
    ["escape", (p) => p.keyboard.press("Escape"), "window", { name: "hidePanel" }],
  ];
  for (const [name, use, command, args] of controls) {
    test(name + " sends " + command + " " + JSON.stringify(args), async () => {
      await withPanel(activeState(), async ({ page, program }) => {
        program.clear();
        await use(page);
        await fence(page);
        const sent = program.calls.filter((c) => c.command !== "get_state" && c.command !== "panel_height" && c.command !== "fence");
        assert.deepEqual(sent, [{ command, args }]);
      });
    });
  }

  const stateControls = [
    ["Activate", pausedState(), "Activate", { action: "activate" }],
    ["Finish setup", setupState(), "Finish setup", { action: "activate" }],
    ["Return to schedule", heldPresetState(), "Return to schedule", { action: "returnToSchedule" }],
  ];
  for (const [name, state, label, args] of stateControls) {
    test(name + " sends " + JSON.stringify(args), async () => {
      await withPanel(state, async ({ page, program }) => {
        program.clear();
        await page.getByRole("button", { name: label, exact: true }).click();
        await waitForCall(program, (c) => c.command === "act");
        assert.deepEqual(program.actions(), [args]);
      });
    });
  }

  test("Choose a city opens the settings window", async () => {
    await withPanel(sunWithoutCityState(), async ({ page, program }) => {
      await page.click("text=Choose a city…");
      await waitForCall(program, (c) => c.command === "window");
      assert.deepEqual(program.of("window"), [{ name: "settings" }]);
    });
  });

  test("the update link brings the settings window forward, then installs", async () => {
    let releaseWindow;
    await withPanel(updateAvailableState(), async ({ page, program }) => {
      await page.click("text=Tawnlit 1.2.0 is available · Update");
      await waitForCall(program, (c) => c.command === "window");
      await fence(page);
      assert.equal(program.of("install_update").length, 0, "install waits for the window command");
      releaseWindow();
      await waitForCall(program, (c) => c.command === "install_update");
      assert.deepEqual(program.calls.filter((c) => c.command === "window" || c.command === "install_update"),
        [{ command: "window", args: { name: "settings" } }, { command: "install_update", args: {} }]);
    }, (program) => {
      program.handlers.window = () => new Promise((resolve) => { releaseWindow = () => resolve(null); });
    });
  });

  test("the update link installs once the window command has answered, also with a failure", async () => {
    await withPanel(updateAvailableState(), async ({ page, program, problems }) => {
      await page.click("text=Tawnlit 1.2.0 is available · Update");
      await waitForCall(program, (c) => c.command === "install_update");
      assert.deepEqual(program.calls.filter((c) => c.command === "window" || c.command === "install_update"),
        [{ command: "window", args: { name: "settings" } }, { command: "install_update", args: {} }]);
      await fence(page);
      assert.equal(problems.length, 1);
      assert.match(problems[0], /the settings window is gone/);
      problems.length = 0;
    }, (program) => {
      program.handlers.window = () => { throw new CommandError("the settings window is gone"); };
    });
  });

  test("the reply of an update check is rendered", async () => {
    await withPanel(activeState(), async ({ page }) => {
      await page.click('[aria-label="More Tawnlit options"]');
      await page.click("text=Check for updates");
      await page.waitForSelector("text=Tawnlit 1.2.0 is available · Update");
    }, (program) => {
      program.handlers.check_update = () => updateAvailableState();
    });
  });

  const sliderMoves = [
    ["Intensity", 0.75, { action: "strength", value: 0.75 }],
    ["Warmth", 2500, { action: "kelvin", value: 4000 }],
    ["Software brightness", 0.6, { action: "brightness", value: 0.6 }],
  ];
  for (const [title, position, args] of sliderMoves) {
    test(title + " sends " + JSON.stringify(args) + " while it moves", async () => {
      await withPanel(activeState(), async ({ page, program }) => {
        program.clear();
        await page.locator(`input[aria-label="${title}"]`).evaluate((input, v) => {
          input.value = String(v);
          input.dispatchEvent(new Event("input", { bubbles: true }));
        }, position);
        await waitForCall(program, (c) => c.command === "act");
        assert.deepEqual(program.actions(), [args]);
      });
    });
  }
});

describe("holding rendering back", () => {
  test("while a slider is dragged polls change nothing; a release anywhere renders at once", async () => {
    await withPanel(activeState(), async ({ page, program }) => {
      const box = await page.locator('input[aria-label="Warmth"]').boundingBox();
      await page.mouse.move(box.x + 5, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 4 });
      await waitForCall(program, (c) => c.command === "act" && c.args.action === "kelvin");
      program.state = manualState();
      await page.clock.runFor(2000);
      await fence(page);
      assert.equal(await page.textContent(".head .caption"), "Comfort · Clock schedule");
      // Released far from the slider: the page still asks for the state and renders.
      await page.mouse.move(10, 600);
      program.clear();
      await page.mouse.up();
      await waitForCall(program, (c) => c.command === "get_state");
      await page.waitForSelector("text=Manual controls");
    });
  });

  test("while a menu is open polls change nothing; after it closes the next poll renders", async () => {
    await withPanel(activeState(), async ({ page, program }) => {
      await page.click("text=Presets ▾");
      program.state = manualState();
      await page.clock.runFor(1000);
      await fence(page);
      assert.equal(await page.textContent(".head .caption"), "Comfort · Clock schedule");
      await page.click(".head .title");
      await page.clock.runFor(1000);
      await page.waitForSelector("text=Manual controls");
    });
  });

  test("a menu left open when the panel is hidden holds nothing back once it is shown again", async () => {
    for (const summary of ["Presets ▾", "Pause ▾", '[aria-label="More Tawnlit options"]']) {
      await withPanel(activeState(), async ({ page, program }) => {
        await page.click(summary.startsWith("[") ? summary : "text=" + summary);
        assert.equal(await page.evaluate(() => document.querySelectorAll("details.menu[open]").length), 1);
        await page.evaluate(() => window.__setHidden(true));
        program.state = manualState();
        await page.evaluate(() => window.__setHidden(false));
        await page.waitForSelector("text=Manual controls");
        assert.equal(await page.evaluate(() => document.querySelectorAll("details.menu[open]").length), 0, summary);
      });
    }
  });
});

describe("height", () => {
  const heights = (program) => program.of("panel_height").map((a) => a.height);
  const mainHeight = (page) => page.evaluate(() => Math.ceil(document.querySelector("#panel").getBoundingClientRect().height));

  test("reports the height of the content, rounded up, as rows come and go", async () => {
    await withPanel(activeState(), async ({ page, program }) => {
      let expected = await mainHeight(page);
      await waitForCall(program, () => heights(program).at(-1) === expected);
      assert.ok(heights(program).every((h) => Number.isInteger(h)));

      for (const state of [
        { ...activeState(), banner: "Could not save local settings: disk full" },
        { ...heldPresetState(), banner: "Could not save local settings: disk full", updateVersion: "1.2.0" },
        activeState(),
      ]) {
        const before = expected;
        program.state = state;
        await page.evaluate(() => Tawnlit.refresh());
        await page.waitForFunction((h) => Math.ceil(document.querySelector("#panel").getBoundingClientRect().height) !== h, before);
        expected = await mainHeight(page);
        await waitForCall(program, () => heights(program).at(-1) === expected);
      }
    });
  });
});
