// Added by the browser test to its own copy of a report page, after the report: records how the
// browser laid out every table cell, for check_pages.py to read from the dumped DOM.
(function () {
  const tables = [...document.querySelectorAll("table.bwmg")].map((table) => ({
    rows: [...table.rows].map((tr) => ({
      class: tr.className,
      cells: [...tr.cells].map((td) => {
        const style = getComputedStyle(td);
        return {
          class: td.className,
          text: td.textContent,
          align: style.textAlign,
          background: style.backgroundColor,
        };
      }),
    })),
  }));
  const pre = document.createElement("pre");
  pre.id = "vt-probe";
  pre.textContent = JSON.stringify(tables);
  document.body.appendChild(pre);
})();
