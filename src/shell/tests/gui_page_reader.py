#!/usr/bin/python3
"""Reads a page of the program through the accessibility bus, as a screen
reader would, for the GUI tests.

In the shown window titled --window, presses the button named --press (when
given) and waits until an object of the page is named --expect or holds it as
its text. Exits with status 0 once one does; otherwise, after --timeout
seconds, prints the names and texts it last saw and exits with status 1. With
--measure-main instead of --expect, prints the screen rectangle of the page's
main landmark as "x y width height" and exits with status 0 once there is one.
Uses the session bus of DBUS_SESSION_BUS_ADDRESS.
"""
import argparse
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


# Buttons, also those that stay pressed (a choice among several).
PRESSABLE = (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON)


def shown_windows(title):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None:
            continue
        # What was read before (windows, their states, their content) may
        # have changed since; this look reads anew.
        application.clear_cache()
        for j in range(application.get_child_count()):
            window = application.get_child_at_index(j)
            if (window is not None and window.get_name() == title
                    and window.get_state_set().contains(Atspi.StateType.SHOWING)):
                yield window


def descendants(node, depth=0):
    yield node
    if depth > 60:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from descendants(child, depth + 1)


def page_nodes(title):
    """The window's accessible objects with their texts; objects that go away
    while they are read (the pages rebuild their content) are left out."""
    nodes = []
    for window in shown_windows(title):
        for node in descendants(window):
            try:
                content = (Atspi.Text.get_text(node, 0, -1)
                           if "Text" in node.get_interfaces() else "")
                nodes.append((node, node.get_role(), node.get_name() or "", content))
            except GLib.Error:
                continue
    return nodes


def main_extents(nodes):
    """The screen rectangle of the page's main landmark, or None."""
    for node, _, _, _ in nodes:
        try:
            if (node.get_attributes() or {}).get("xml-roles") == "main":
                box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
                return box.x, box.y, box.width, box.height
        except GLib.Error:
            continue
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--press")
    goal = parser.add_mutually_exclusive_group(required=True)
    goal.add_argument("--expect")
    goal.add_argument("--measure-main", action="store_true")
    parser.add_argument("--timeout", type=float, default=30)
    args = parser.parse_args()

    deadline = time.monotonic() + args.timeout
    pressed = args.press is None
    seen = []
    while time.monotonic() < deadline:
        try:
            nodes = page_nodes(args.window)
        except GLib.Error:
            nodes = []
        seen = [content or name for _, _, name, content in nodes if content or name]
        if not pressed:
            for node, role, name, _ in nodes:
                if role in PRESSABLE and name == args.press:
                    try:
                        pressed = Atspi.Action.do_action(node, 0)
                    except GLib.Error:
                        pass
                    break
        elif args.measure_main:
            box = main_extents(nodes)
            if box is not None:
                print(*box)
                return 0
        elif any(args.expect in (name, content.strip()) for _, _, name, content in nodes):
            return 0
        time.sleep(0.2)
        # The bus's notices of changed objects.
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
    wanted = "main landmark" if args.measure_main else repr(args.expect)
    missing = f"no {wanted}" if pressed else f"no button {args.press!r}"
    print(f"{args.window}: {missing} among: {seen}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
