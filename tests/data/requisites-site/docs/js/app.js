window.corvaneApp = "ran";
