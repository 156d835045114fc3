// Start-up of the pages. The ledger shell is drawn here.
document.documentElement.classList.toggle('desktop-app', Boolean(window.__HOST__ || window.__HOST_INTERNALS__));
