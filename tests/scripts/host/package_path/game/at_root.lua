return {name = "root"}
