pragma Singleton

import QtQuick

// The one table from the symbol names the screens are designed with to glyphs of the Material
// Icons font (Debian package fonts-material-design-icons-iconfont, loaded at start-up as
// `IconFont.family`). Screens name symbols only through this table (by way of `Symbol`), so a
// name the table lacks shows up as a warning instead of a blank space. Each entry keeps the
// Material icon's own name beside its code point, to make the choice easy to review.
QtObject {
    id: root

    // name -> [Material icon name, code point]
    readonly property var table: ({
        "app.dashed": ["crop_free", 0xe3c2],
        "arrow.clockwise": ["refresh", 0xe5d5],
        "arrow.right": ["arrow_forward", 0xe5c8],
        "arrow.triangle.2.circlepath": ["sync", 0xe627],
        "arrow.triangle.branch": ["call_split", 0xe0b6],
        "arrow.up.right.square": ["open_in_new", 0xe89e],
        "bolt.circle.fill": ["offline_bolt", 0xe932],
        "bolt.fill": ["bolt", 0xea0b],
        "book.pages": ["menu_book", 0xea19],
        "calendar.badge.clock": ["edit_calendar", 0xe742],
        "calendar.circle.fill": ["event", 0xe878],
        "checklist.checked": ["checklist", 0xe6b1],
        "checkmark": ["check", 0xe5ca],
        "checkmark.circle": ["check_circle_outline", 0xe92d],
        "checkmark.circle.fill": ["check_circle", 0xe86c],
        "checkmark.shield": ["verified_user", 0xe8e8],
        "chevron.compact.down": ["expand_more", 0xe5cf],
        "chevron.compact.up": ["expand_less", 0xe5ce],
        "chevron.down": ["keyboard_arrow_down", 0xe313],
        "chevron.left": ["chevron_left", 0xe5cb],
        "chevron.right": ["chevron_right", 0xe5cc],
        "chevron.up": ["keyboard_arrow_up", 0xe316],
        "circle": ["radio_button_unchecked", 0xe836],
        "circle.fill": ["circle", 0xef4a],
        "clock": ["schedule", 0xe8b5],
        "clock.arrow.circlepath": ["history", 0xe889],
        "doc.badge.gearshape": ["settings_applications", 0xe8b9],
        "doc.on.doc": ["content_copy", 0xe14d],
        "doc.text.magnifyingglass": ["find_in_page", 0xe880],
        "exclamationmark.circle": ["error_outline", 0xe001],
        "exclamationmark.octagon.fill": ["report", 0xe160],
        "exclamationmark.triangle": ["warning_amber", 0xf083],
        "exclamationmark.triangle.fill": ["warning", 0xe002],
        "externaldrive.badge.checkmark": ["storage", 0xe1db],
        "eye": ["visibility", 0xe8f4],
        "eye.slash": ["visibility_off", 0xe8f5],
        "folder": ["folder_open", 0xe2c8],
        "folder.badge.gearshape": ["folder_special", 0xe617],
        "folder.badge.plus": ["create_new_folder", 0xe2cc],
        "folder.fill": ["folder", 0xe2c7],
        "globe": ["language", 0xe894],
        "hand.raised.fill": ["pan_tool", 0xe925],
        "info.circle": ["info_outline", 0xe88f],
        "info.circle.fill": ["info", 0xe88e],
        "key.fill": ["vpn_key", 0xe0da],
        "largecircle.fill.circle": ["radio_button_checked", 0xe837],
        "line.3.horizontal": ["menu", 0xe5d2],
        "link": ["link", 0xe157],
        "link.badge.plus": ["add_link", 0xe178],
        "link.circle.fill": ["insert_link", 0xe250],
        "list.bullet.rectangle": ["list_alt", 0xe0ee],
        "lock.fill": ["lock", 0xe897],
        "minus.circle": ["remove_circle_outline", 0xe15d],
        "music.note": ["music_note", 0xe405],
        "music.note.list": ["queue_music", 0xe03d],
        "paperclip": ["attach_file", 0xe226],
        "pencil": ["edit", 0xe3c9],
        "person.circle.fill": ["account_circle", 0xe853],
        "person.crop.circle.badge.checkmark": ["how_to_reg", 0xe174],
        "play.circle.fill": ["play_circle_filled", 0xe038],
        "plus": ["add", 0xe145],
        "plus.circle.fill": ["add_circle", 0xe147],
        "plus.rectangle.on.rectangle": ["library_add", 0xe02e],
        "power": ["power_settings_new", 0xe8ac],
        "questionmark.bubble.fill": ["live_help", 0xe0c6],
        "questionmark.circle.fill": ["help", 0xe887],
        "rectangle.3.group": ["view_module", 0xe8f0],
        "rectangle.split.3x1": ["view_week", 0xe8f3],
        "rectangle.stack": ["view_agenda", 0xe8e9],
        "slider.horizontal.3": ["tune", 0xe429],
        "sparkles": ["auto_awesome", 0xe65f],
        "square.and.arrow.down": ["file_download", 0xe2c4],
        "square.grid.2x2": ["grid_view", 0xe9b0],
        "square.stack.3d.up.fill": ["layers", 0xe53b],
        "star.leadinghalf.filled": ["star_half", 0xe839],
        "terminal": ["terminal", 0xeb8e],
        "textformat": ["text_fields", 0xe262],
        "trash": ["delete_outline", 0xe92e],
        "waveform": ["graphic_eq", 0xe1b8],
        "waveform.badge.magnifyingglass": ["manage_search", 0xf02f],
        "waveform.badge.plus": ["playlist_add", 0xe03b],
        "waveform.path": ["show_chart", 0xe6e1],
        "waveform.path.ecg": ["monitor_heart", 0xeaa2],
        "xmark": ["close", 0xe5cd],
        "xmark.circle": ["highlight_off", 0xe888],
        "xmark.circle.fill": ["cancel", 0xe5c9],
        "xmark.octagon.fill": ["dangerous", 0xe99a]
    })

    /// Whether the table has a glyph for `name`.
    function has(name: string): bool {
        return table.hasOwnProperty(name);
    }

    /// The glyph of `name` as a one-character text in the icon font; an unknown name warns and
    /// gives the empty text.
    function glyph(name: string): string {
        if (has(name)) {
            return String.fromCodePoint(table[name][1]);
        }
        console.warn("Unknown symbol name:", name);
        return "";
    }
}
