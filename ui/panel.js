// The quick-controls panel: what the screen is doing now and the everyday
// controls. Every control sends an action or a command; the panel keeps no
// settings of its own and rebuilds its content from each state object.
"use strict";

(() => {
  const main = $("#panel");
  const TIMED_PAUSES = [[15, "15 minutes"], [60, "1 hour"], [150, "For a film · 2.5 hours"]];
  const ACCENT = "#f2a65a";
  const FAINT = "#8d847a";

  // A slider is pressed: polls must not tear it down under the pointer.
  let dragging = false;

  function logFailure(what) {
    return (error) => console.error(what + " failed:", errorText(error));
  }

  function openSettings() {
    return invoke(Commands.window, { name: "settings" }).catch(logFailure("Opening the settings"));
  }

  function phaseIcon(paused, phaseId) {
    const color = paused ? FAINT : ACCENT;
    const attrs = { class: "icon", width: 26, height: 26, viewBox: "0 0 24 24", "aria-hidden": "true" };
    if (!paused && phaseId >= 5) {
      return svg("svg", attrs,
        svg("path", { d: "M18 14.5A7.5 7.5 0 0 1 9.5 6a7.5 7.5 0 1 0 8.5 8.5z", fill: color }));
    }
    const rays = [0, 45, 90, 135, 180, 225, 270, 315].map((angle) => svg("line", {
      x1: 12, y1: 2.5, x2: 12, y2: 5,
      stroke: color, "stroke-width": 2, "stroke-linecap": "round",
      transform: "rotate(" + angle + " 12 12)",
    }));
    return svg("svg", attrs,
      svg("circle", { cx: 12, cy: 12, r: 4.5, stroke: color, "stroke-width": 2, fill: paused ? "none" : color }),
      rays);
  }

  function presetLabel(preset) {
    const target = asObject(preset.target);
    const color = target.redNight === true ? "Red" : Math.round(asNumber(target.kelvin, 6500)) + " K";
    return asText(preset.name) + " · " + color + " · " + Math.round(asNumber(target.brightness, 1) * 100) + "%";
  }

  function checkForUpdates() {
    invoke(Commands.checkUpdate, {}).then((state) => Tawnlit.set(state), logFailure("Checking for updates"));
  }

  // The settings window comes forward first, where the update state shows; the
  // install follows once that command has answered, whichever way.
  function installUpdate() {
    invoke(Commands.window, { name: "settings" })
      .catch(logFailure("Opening the settings"))
      .then(() => invoke(Commands.installUpdate, {}))
      .catch(logFailure("Installing the update"));
  }

  function rows(state) {
    const view = asObject(state);
    const prefs = asObject(view.prefs);
    const capabilities = asObject(view.capabilities);
    const target = asObject(view.target);
    const manual = prefs.mode === "manual";
    const paused = view.paused === true;
    const targetLabel = asText(view.targetLabel);
    const kelvin = asNumber(target.kelvin, 6500);
    const brightness = asNumber(target.brightness, 1);
    const minKelvin = Math.max(1500, asNumber(capabilities.minKelvin, 1500));

    const caption = manual
      ? "Manual controls"
      : (prefs.profile === "strict" ? "Strict" : "Comfort") + " · " +
        (prefs.mode === "sun" ? "Follow the Sun" : "Clock schedule");

    const head = el("div", { class: "head" },
      phaseIcon(paused, asNumber(view.phaseId, 0)),
      el("div", { class: "heading" },
        el("div", { class: "title" }, asText(view.phase)),
        el("div", { class: "caption" }, caption)),
      paused ? null : el("div", { class: "target" }, targetLabel));

    const modeChoice = segmented(
      [["manual", "Manual"], ["schedule", "Schedule"], ["sun", "Sun"]],
      prefs.mode, (mode) => Tawnlit.act("mode", mode), "Mode");

    const profileChoice = manual ? null : segmented(
      [["comfort", "Comfort"], ["strict", "Strict"]],
      prefs.profile, (profile) => Tawnlit.act("profile", profile), "Profile");

    const presets = menu(
      el("summary", { class: "link" }, "Presets ▾"),
      asList(view.presets).filter(isObject).map((preset) => ({
        text: presetLabel(preset),
        disabled: paused,
        onPick: () => Tawnlit.act("preset", asText(preset.id)),
      })));

    const intensity = manual ? null : slider({
      title: "Intensity",
      value: asNumber(view.strength, 0.5),
      min: 0, max: 1, step: 0.01,
      text: view.hasAdjustment === true ? "Adjusted" : "Preset",
      left: "Gentle", right: "Strong",
      disabled: paused,
      onInput: (v) => Tawnlit.act("strength", v),
    });

    const warmth = slider({
      title: "Warmth",
      value: 6500 - kelvin,
      min: 0, max: 6500 - minKelvin, step: 50,
      text: targetLabel,
      left: "Cooler", right: "Warmer",
      disabled: paused,
      onInput: (v) => Tawnlit.act("kelvin", 6500 - v),
    });

    const dimming = capabilities.dimming === true ? slider({
      title: "Software brightness",
      value: brightness,
      min: 0.2, max: 1, step: 0.01,
      text: Math.round(brightness * 100) + "%",
      disabled: paused,
      onInput: (v) => Tawnlit.act("brightness", v),
    }) : null;

    const adjustment = view.hasAdjustment === true ? el("div", { class: "adjusted" },
      el("span", null, "✎ " + asText(view.adjustmentText)),
      el("button", { type: "button", class: "link", onclick: () => Tawnlit.act("returnToSchedule") },
        "Return to schedule")) : null;

    const city = view.needsLocation === true
      ? el("button", { type: "button", class: "btn primary", onclick: openSettings }, "Choose a city…")
      : null;

    const note = typeof capabilities.note === "string"
      ? el("div", { class: "notice" }, capabilities.note) : null;
    const banner = typeof view.banner === "string" ? el("div", { class: "notice" }, view.banner) : null;

    const pauseItems = TIMED_PAUSES.map(([minutes, text]) => ({
      text, onPick: () => Tawnlit.act("pause", { minutes }),
    }));
    if (!manual) pauseItems.push({ text: "Until next phase", onPick: () => Tawnlit.act("pause", { nextPhase: true }) });
    pauseItems.push({ text: "Until I activate", onPick: () => Tawnlit.act("pause", {}) });

    const pauseOrActivate = paused
      ? el("button", { type: "button", class: "btn primary", onclick: () => Tawnlit.act("activate") },
          prefs.completedSetup === true ? "Activate" : "Finish setup")
      : menu(el("summary", { class: "btn" }, "Pause ▾"), pauseItems, "up");

    const pauseRow = el("div", { class: "row spread" },
      pauseOrActivate,
      el("button", {
        type: "button", class: "btn", title: "Ctrl+Alt+Shift+R",
        onclick: () => Tawnlit.act("restore"),
      }, "Restore normal colors"));

    const updateVersion = typeof view.updateVersion === "string" ? view.updateVersion : null;
    const updateLink = updateVersion !== null
      ? el("button", { type: "button", class: "link update", onclick: installUpdate },
          "Tawnlit " + updateVersion + " is available · Update")
      : null;

    const moreItems = [];
    if (capabilities.redStyles === true) {
      moreItems.push(
        { text: "Color style: Warm", disabled: paused, onPick: () => Tawnlit.act("style", "warm") },
        { text: "Color style: Red dominant", disabled: paused, onPick: () => Tawnlit.act("style", "red") },
        { text: "Color style: Red only", disabled: paused, onPick: () => Tawnlit.act("style", "redOnly") },
        "separator");
    }
    moreItems.push(
      { text: "Check for updates", onPick: checkForUpdates },
      {
        text: "Quit Tawnlit",
        onPick: () => invoke(Commands.window, { name: "quit" }).catch(logFailure("Quitting")),
      });

    const footer = el("div", { class: "footer" },
      el("button", { type: "button", class: "btn quiet", onclick: openSettings }, "Settings…"),
      menu(el("summary", { class: "btn quiet", "aria-label": "More Tawnlit options" }, "⋯"), moreItems, "up right"));

    return [
      head,
      el("div", { class: "caption status" }, asText(view.nextText)),
      timeline(view),
      modeChoice,
      profileChoice,
      presets,
      intensity,
      warmth,
      dimming,
      adjustment,
      city,
      note,
      banner,
      pauseRow,
      updateLink,
      footer,
    ].filter(Boolean);
  }

  function render(state) {
    if (!state || dragging || anyMenuOpen(main)) return;
    main.replaceChildren(...rows(state));
    for (const input of $$('input[type="range"]', main)) {
      input.addEventListener("pointerdown", () => { dragging = true; });
      input.addEventListener("change", () => {
        dragging = false;
        Tawnlit.refresh();
      });
    }
  }

  // A release outside the slider, or one that changed nothing, must not leave
  // rendering frozen.
  window.addEventListener("pointerup", () => {
    if (!dragging) return;
    dragging = false;
    Tawnlit.refresh();
  });

  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      invoke(Commands.window, { name: "hidePanel" }).catch(logFailure("Hiding the panel"));
    }
  });

  // The window follows the content's height.
  new ResizeObserver(() => {
    const height = Math.ceil(main.getBoundingClientRect().height);
    invoke(Commands.panelHeight, { height }).catch(logFailure("Reporting the panel height"));
  }).observe(main);

  Tawnlit.on(render);
  Tawnlit.start();
})();
