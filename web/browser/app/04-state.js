// What the page knows: the open publication, the configuration, the listing.

const state = {
  current: null, // the last open response
  config: null, // the configuration
  library: null, // the last library listing
  view: "library", // the visible view
  sortChosen: false, // the user picked a sort in this page
  listedSort: "", // the sort of the last listing
  listedAt: 0, // when the last listing arrived (ms)
  opening: false, // an open or update check is running
  configSaves: 0, // preferences saved in this page, counted
  // The reader frame's sandbox: no permissions at all; a preview
  // (60-preview.js) lets this page reach the frame's page, to keep its
  // scroll and to put a new build of it in place.
  frameSandbox: "",
};
