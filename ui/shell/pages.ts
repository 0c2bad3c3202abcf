// The two pages (home, editor) and the two home views (local library, cloud).

export type PageName = 'home' | 'editor';
export type ViewName = 'local' | 'cloud';

export function showPage(page: PageName): void {
  document.getElementById('home')!.hidden = page !== 'home';
  document.getElementById('editor')!.hidden = page !== 'editor';
}

export function currentPage(): PageName {
  return document.getElementById('editor')!.hidden ? 'home' : 'editor';
}

export function currentView(): ViewName {
  return document.getElementById('view-cloud')!.hidden ? 'local' : 'cloud';
}

export interface NavHandlers {
  /** Refreshes the view just shown. */
  refresh(view: ViewName): void | Promise<void>;
  /** Runs after every navigation click, once the click has been handled. */
  afterNavigate?(view: ViewName): void;
}

/** Marks the navigation button and shows its view, without refreshing anything. */
export function selectView(view: ViewName): void {
  for (const btn of document.querySelectorAll<HTMLElement>('[data-nav]')) {
    btn.classList.toggle('on', btn.dataset.nav === view);
  }
  document.getElementById('view-local')!.hidden = view !== 'local';
  document.getElementById('view-cloud')!.hidden = view !== 'cloud';
}

export function wireNavigation(handlers: NavHandlers): void {
  for (const btn of document.querySelectorAll<HTMLElement>('[data-nav]')) {
    btn.addEventListener('click', () => {
      const view = btn.dataset.nav === 'cloud' ? 'cloud' : 'local';
      selectView(view);
      void Promise.resolve(handlers.refresh(view)).catch((err) => console.warn('view refresh failed', err));
      // Other click handlers (the spaces list among them) see the old state until this runs.
      setTimeout(() => handlers.afterNavigate?.(view), 0);
    });
  }
}
