// Keeps the page's side of the window session: the event stream tells the
// server this page is open, and the title tag that lets the server find the
// application window is dropped once the server has found it.
(function () {
  "use strict";
  if (navigator.userAgent.indexOf("TovelAndroid/") !== -1) {
    document.documentElement.classList.add("phone-app");
  }
  var plainTitle = document.title.replace(/ \[Tovel-\d+\]$/, "");
  var source = null;

  function dropTag() {
    document.title = plainTitle;
  }

  function connect() {
    source = new EventSource("live");
    source.addEventListener("ready", dropTag);
    setTimeout(dropTag, 4000);
  }

  window.addEventListener("pagehide", function () {
    if (source) {
      source.close();
      source = null;
    }
    navigator.sendBeacon("closing");
  });

  window.addEventListener("pageshow", function (event) {
    if (event.persisted) connect();
  });

  connect();
})();
