return {name = "helper from lua"}
