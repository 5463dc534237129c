// Writes into the page, once it has loaded, whether each thing it needs
// reached the browser: values only a browser computes (styles applied
// through the import chain, a face loaded, images decoded), so that a
// missing or mistyped file shows as FAILED on its line.
(function () {
  function name(url) { return url.replace(/[?#].*$/, "").replace(/^.*\//, ""); }
  function background(el) {
    var m = /url\("?([^")]*)"?\)/.exec(getComputedStyle(el).backgroundImage);
    return m ? m[1] : "";
  }
  function decodes(url) {
    return new Promise(function (resolve) {
      var img = new Image();
      img.onload = function () { resolve(img.naturalWidth > 0); };
      img.onerror = function () { resolve(false); };
      img.src = url;
    });
  }
  window.addEventListener("load", function () {
    var lines = [], waits = [];
    function report(what, ok) { lines.push(what + ": " + (ok ? "ok" : "FAILED")); }
    function image(what, url) {
      if (!url) { report(what, false); return; }
      waits.push(decodes(url).then(function (ok) { report(what + " " + name(url), ok); }));
    }
    var imports = getComputedStyle(document.getElementById("import-probe"));
    var theme = document.getElementById("theme-probe");
    report("script app.js", window.corvaneApp === "ran");
    report("import level 1", imports.width === "77px");
    report("import level 2", imports.height === "33px");
    report("style sheet without extension", getComputedStyle(theme).width === "55px");
    Array.prototype.forEach.call(document.images, function (img) {
      report("img " + name(img.currentSrc), img.complete && img.naturalWidth > 0);
    });
    image("body background", background(document.body));
    image("style attribute", background(document.getElementById("stripe")));
    image("style block", background(document.getElementById("inline-probe")));
    image("theme background", background(theme));
    image("poster", document.querySelector("video").poster);
    image("icon", document.querySelector("link[rel=icon]").href);
    waits.push(document.fonts.ready.then(function () {
      var loaded = false;
      document.fonts.forEach(function (f) {
        if (f.family.replace(/"/g, "") === "Probe" && f.status === "loaded") loaded = true;
      });
      report("font Probe", loaded);
    }));
    Promise.all(waits).then(function () {
      lines.sort();
      document.getElementById("probe").textContent = lines.join("\n");
    });
  });
})();
