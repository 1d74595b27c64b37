-- kova-lsp in Neovim's built-in client, started for every kova buffer with
-- the folder of the nearest kova.build above it (or its own folder) as the
-- root. In init.lua, with editors/vim on 'runtimepath':
--   require("kova_lsp").setup()
--   require("kova_lsp").setup({ cmd = { "/path/to/kova-lsp", "--stdio" } })
-- Neovim 0.7 and later (vim.lsp.start where there is one, else
-- start_client and buf_attach_client).
local M = {}

local function root_of(file)
  local dir = vim.fn.fnamemodify(file, ":p:h")
  while true do
    if vim.loop.fs_stat(dir .. "/kova.build") then
      return dir
    end
    local parent = vim.fn.fnamemodify(dir, ":h")
    if parent == dir then
      return vim.fn.fnamemodify(file, ":p:h")
    end
    dir = parent
  end
end

local clients = {} -- by root, where vim.lsp.start is absent

function M.attach(bufnr, options)
  options = options or {}
  local root = root_of(vim.api.nvim_buf_get_name(bufnr))
  local config = { name = "kova", cmd = options.cmd or { "kova-lsp", "--stdio" }, root_dir = root }
  if vim.lsp.start then
    return vim.lsp.start(config, { bufnr = bufnr })
  end
  if not clients[root] or vim.lsp.client_is_stopped(clients[root]) then
    clients[root] = vim.lsp.start_client(config)
  end
  vim.lsp.buf_attach_client(bufnr, clients[root])
  return clients[root]
end

function M.setup(options)
  vim.api.nvim_create_autocmd("FileType", {
    pattern = "kova",
    callback = function(event)
      M.attach(event.buf, options)
    end,
  })
end

return M
