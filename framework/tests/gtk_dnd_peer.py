#!/usr/bin/python3
"""A GTK 3 window that takes part in drags with other programs (XDND).

  gtk_dnd_peer.py X Y source-text TEXT     a drag source offering TEXT
  gtk_dnd_peer.py X Y source-uris URI...   a drag source offering files
  gtk_dnd_peer.py X Y source-rtf RTF       a drag source offering RTF (text/rtf)
  gtk_dnd_peer.py X Y target               a drop target

The window (160 x 120) is placed at X, Y. It prints "ready" once it is shown,
"ended" when a drag it started ends, and for each drop it takes one line:
"uris <uri> <uri>...", "rtf <RTF as JSON>" or "text <text as JSON>".
On SIGUSR1 it prints where each of its threads is, for a test that waited on it in vain.
"""
import faulthandler
import json
import signal
import sys

faulthandler.register(signal.SIGUSR1, file=sys.stdout, all_threads=True)

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    x, y, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    args = sys.argv[4:]
    win = Gtk.Window(title="peer " + mode)
    win.set_default_size(160, 120)
    win.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label=mode))
    win.add(box)
    if mode.startswith("source"):
        box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
        if mode == "source-text":
            box.drag_source_add_text_targets()
        elif mode == "source-rtf":
            box.drag_source_set_target_list(Gtk.TargetList.new([Gtk.TargetEntry.new("text/rtf", 0, 1)]))
        else:
            box.drag_source_add_uri_targets()

        def get(_w, _ctx, data, _info, _time):
            if mode == "source-text":
                data.set_text(args[0], -1)
            elif mode == "source-rtf":
                data.set(Gdk.Atom.intern("text/rtf", False), 8, args[0].encode())
            else:
                data.set_uris(args)

        box.connect("drag-data-get", get)
        box.connect("drag-end", lambda *_: say("ended"))
    else:
        box.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
        box.drag_dest_add_uri_targets()
        box.drag_dest_add_text_targets()
        box.drag_dest_get_target_list().add(Gdk.Atom.intern("text/rtf", False), 0, 1)

        def received(_w, _ctx, _x, _y, data, _info, _time):
            uris = data.get_uris()
            if data.get_target().name() == "text/rtf":
                say("rtf " + json.dumps(data.get_data().decode("latin-1")))
            elif uris:
                say("uris " + " ".join(uris))
            else:
                say("text " + json.dumps(data.get_text()))

        box.connect("drag-data-received", received)
    win.connect("destroy", Gtk.main_quit)
    win.connect("map-event", lambda *_: GLib.idle_add(lambda: say("ready") and False))
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
