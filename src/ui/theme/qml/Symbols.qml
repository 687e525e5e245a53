pragma Singleton

import QtQuick

// The one table from symbol names to drawings. Screens name symbols only through this table (by
// way of `Symbol`), so a name the table lacks shows up as a warning instead of a blank space.
//
// Every drawing sits on a 24 by 24 grid in SVG path syntax: `stroke` is outlined with round ends
// and joins, `fill` is filled with the even-odd rule so that inner marks (a check, a cross, an
// exclamation mark) cut through their badge.
QtObject {
    id: root

    // name -> { stroke: path, fill: path }
    readonly property var table: ({
        "checkmark.circle.fill": { stroke: "", fill: "M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12ZM6.59 13.21L10.54 17.16L17.55 9.47L15.85 7.93L10.46 13.84L8.21 11.59Z" },
        "exclamationmark.triangle.fill": { stroke: "", fill: "M11.21 3.99Q12 2.6 12.79 3.99L21.61 19.41Q22.4 20.8 20.8 20.8L3.2 20.8Q1.6 20.8 2.39 19.41ZM10.95 8.3L13.05 8.3L12.65 14.8L11.35 14.8ZM10.8 17.6A1.2 1.2 0 1 0 13.2 17.6A1.2 1.2 0 1 0 10.8 17.6Z" },
        "folder": { stroke: "M3 6.8Q3 5.3 4.5 5.3H9.3L11.3 7.8H19.5Q21 7.8 21 9.3V17.7Q21 19.2 19.5 19.2H4.5Q3 19.2 3 17.7ZM3 10.3H21", fill: "" },
        "music.note.list": { stroke: "M3 6H12M3 10.5H12M3 15H8.5M17.6 16.5V3.8L21 5.2", fill: "M13 16.6A2.4 2.4 0 1 0 17.8 16.6A2.4 2.4 0 1 0 13 16.6Z" },
        "gearshape": { stroke: "M10.32 5L10.72 2.49L13.28 2.49L13.68 5L15.76 5.86L17.82 4.37L19.63 6.18L18.14 8.24L19 10.32L21.51 10.72L21.51 13.28L19 13.68L18.14 15.76L19.63 17.82L17.82 19.63L15.76 18.14L13.68 19L13.28 21.51L10.72 21.51L10.32 19L8.24 18.14L6.18 19.63L4.37 17.82L5.86 15.76L5 13.68L2.49 13.28L2.49 10.72L5 10.32L5.86 8.24L4.37 6.18L6.18 4.37L8.24 5.86ZM9 12A3 3 0 1 0 15 12A3 3 0 1 0 9 12Z", fill: "" },
        "xmark.circle.fill": { stroke: "", fill: "M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12ZM16.49 14.86L14.86 16.49L12 13.63L9.14 16.49L7.51 14.86L10.37 12L7.51 9.14L9.14 7.51L12 10.37L14.86 7.51L16.49 9.14L13.63 12Z" },
        "arrow.clockwise": { stroke: "M12 4.5A7.5 7.5 0 1 0 17.75 7.18", fill: "M15.6 4.5L11.4 1.2L11.4 7.8Z" },
        "play.fill": { stroke: "", fill: "M7 5.2Q7 3.6 8.4 4.4L19.3 10.8Q20.6 11.6 19.3 12.4L8.4 18.8Q7 19.6 7 18Z" },
        "stop.fill": { stroke: "", fill: "M7.5 5H16.5Q19 5 19 7.5V16.5Q19 19 16.5 19H7.5Q5 19 5 16.5V7.5Q5 5 7.5 5Z" },
        "person.crop.circle": { stroke: "M2.2 12A9.8 9.8 0 1 0 21.8 12A9.8 9.8 0 1 0 2.2 12ZM8.7 9.6A3.3 3.3 0 1 0 15.3 9.6A3.3 3.3 0 1 0 8.7 9.6ZM5.7 18.7C7.1 16 9.3 14.9 12 14.9C14.7 14.9 16.9 16 18.3 18.7", fill: "" },
        "square.and.arrow.up": { stroke: "M8.5 9.5H7Q5.5 9.5 5.5 11V19Q5.5 20.5 7 20.5H17Q18.5 20.5 18.5 19V11Q18.5 9.5 17 9.5H15.5M12 14.5V3.3M8.6 6.7L12 3.3L15.4 6.7", fill: "" },
        "magnifyingglass": { stroke: "M3.7 10.3A6.6 6.6 0 1 0 16.9 10.3A6.6 6.6 0 1 0 3.7 10.3ZM15.2 15.2L20.6 20.6", fill: "" },
        "waveform": { stroke: "M3 10.5V13.5M6 8V16M9 4.5V19.5M12 7.5V16.5M15 9.5V14.5M18 6V18M21 10.5V13.5", fill: "" },
        "doc": { stroke: "M6.5 3H14L19 8V19.5Q19 21 17.5 21H6.5Q5 21 5 19.5V4.5Q5 3 6.5 3ZM14 3V8H19", fill: "" },
        "chevron.right": { stroke: "M9 4.8L16.2 12L9 19.2", fill: "" },
        "plus": { stroke: "M12 4.5V19.5M4.5 12H19.5", fill: "" },
        "minus": { stroke: "M4.5 12H19.5", fill: "" },
        "trash": { stroke: "M3.8 6.5H20.2M9.3 6.5V4.6Q9.3 3.5 10.4 3.5H13.6Q14.7 3.5 14.7 4.6V6.5M6 6.5L7 19.3Q7.1 20.5 8.3 20.5H15.7Q16.9 20.5 17 19.3L18 6.5M10 10.2V16.8M14 10.2V16.8", fill: "" },
        "info.circle": { stroke: "M2.2 12A9.8 9.8 0 1 0 21.8 12A9.8 9.8 0 1 0 2.2 12ZM12 10.8V17", fill: "M10.8 7.6A1.2 1.2 0 1 0 13.2 7.6A1.2 1.2 0 1 0 10.8 7.6Z" },
        "questionmark.circle": { stroke: "M2.2 12A9.8 9.8 0 1 0 21.8 12A9.8 9.8 0 1 0 2.2 12ZM9.4 9.4Q9.6 6.9 12 6.9Q14.6 6.9 14.6 9.3Q14.6 10.9 12.9 11.7Q12 12.2 12 13.4V14", fill: "M10.8 17A1.2 1.2 0 1 0 13.2 17A1.2 1.2 0 1 0 10.8 17Z" }
    })

    /// Whether the table has a drawing for `name`.
    function has(name: string): bool {
        return table.hasOwnProperty(name);
    }

    /// `name`'s drawing as { stroke, fill } (each "" when absent); an unknown name warns and
    /// draws nothing.
    function entry(name: string): var {
        if (has(name)) {
            return table[name];
        }
        console.warn("Unknown symbol name:", name);
        return { stroke: "", fill: "" };
    }
}
